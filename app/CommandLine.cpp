#include "app/CommandLine.h"

#include "library/ServiceModel.h"
#include "app/cli/HeadlessDialogs.h"
#include "app/cli/Options.h"
#include "app/cli/Output.h"
#include "desk/Desk.h"
#include "library/Leftovers.h"
#include "library/LocalModel.h"
#include "library/Locations.h"
#include "library/RecordingStore.h"
#include "library/SearchIndex.h"
#include "library/TextFile.h"
#include "library/Transcription.h"
#include "records/RecordingError.h"
#include "records/TranscriptText.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

using namespace cli;

namespace {

// Said when a smart command was not allowed to fetch the model it needs.
QString analysisModelNeeded()
{
    return QStringLiteral("需要先安装本机分析模型：norva model install --llm --yes，或在命令后加上 --yes；"
                          "已有模型文件时：norva model install --llm --from 文件.gguf。");
}

std::optional<Recording> findRecording(const QList<Recording> &recordings, const QString &id)
{
    const auto found = std::ranges::find(recordings, id, &Recording::id);
    if (found == recordings.end())
        return std::nullopt;
    return *found;
}

// Commands never play: a player that opens nothing keeps the Desk quiet about audio.
class SilentPlayer final : public AudioPlayer
{
public:
    double duration() const override { return 0; }
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    void setRate(float) override {}
    bool play() override { return false; }
    void pause() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
};

std::unique_ptr<AudioPlayer> openSilently(const QString &)
{
    return std::make_unique<SilentPlayer>();
}

const QString mineDayKey = QStringLiteral("mineDay");

QCoro::Task<> runToEnd(CommandLine *commandLine, int *status)
{
    QCoro::Task<int> running = commandLine->execute();
    *status = co_await running;
    QCoreApplication::exit(0);
}

bool hasDay(const QList<Recording> &recordings, const QString &key)
{
    return std::ranges::find(recordings, key, &Recording::date) != recordings.end();
}

bool hasWeek(const QList<Recording> &recordings, const QString &key)
{
    const QStringList days = Day::week(key);
    return std::ranges::any_of(recordings, [&days](const Recording &r) { return days.contains(r.date); });
}


// The two models of this build, analysis first.
QList<LocalModel> buildModels()
{
    return {LocalModel{LocalModel::Kind::analysis, {ServiceModel::release()}},
            LocalModel{LocalModel::Kind::speech, RecordingStore::speechModelFiles()}};
}

QList<ServiceModel> notInstalled(const QString &root, QList<ServiceModel> models)
{
    models.removeIf([&root](const ServiceModel &m) { return ServiceModel::installed(root, m); });
    return models;
}

} // namespace

bool CommandLine::wanted(int argc, char *argv[])
{
    if (argc < 2)
        return false;
    const QByteArray first(argv[1]);
    // "norva FILE…", as a file manager's "Open with" runs it, opens the window with the files.
    const QString name = QString::fromLocal8Bit(first);
    const bool command = std::ranges::any_of(specs(), [&name](const Spec &spec) { return spec.name == name; });
    if (!command && QFileInfo::exists(name))
        return false;
    return !first.startsWith('-') || first == "--help" || first == "-h";
}

int CommandLine::main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Norva"));
    QCoreApplication::setApplicationName(QStringLiteral("Norva"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));

    // The window shows the day it showed last; what a command looked at is no day shown.
    const QVariant mineDay = QSettings(QStringLiteral("Norva"), QStringLiteral("Norva")).value(mineDayKey);

    // What an import or a download cut short by a crash left behind.
    Leftovers::removeAbandoned(Locations::standard());

    int status = failed;
    {
        CommandLine commandLine(QCoreApplication::arguments().mid(1));
        // Started from the loop, so that a command done at once still ends the loop.
        QTimer::singleShot(0, &commandLine, [&commandLine, &status] { runToEnd(&commandLine, &status); });
        QCoreApplication::exec();
    }

    QSettings preferences(QStringLiteral("Norva"), QStringLiteral("Norva"));
    if (mineDay.isValid())
        preferences.setValue(mineDayKey, mineDay);
    else
        preferences.remove(mineDayKey);
    return status;
}

CommandLine::CommandLine(QStringList arguments, QObject *parent)
    : QObject(parent)
    , m_arguments(std::move(arguments))
    , m_dialogs(std::make_unique<HeadlessDialogs>())
    , m_desk(std::make_unique<Desk>(*m_dialogs, &openSilently))
{
    connect(m_desk.get(), &Desk::excerptSettled, this, [this] { ++m_settled; });
    connect(m_desk.get(), &Desk::busyChanged, this, [this] {
        if (!m_desk->busy().isEmpty())
            err(m_desk->busy());
    });
}

CommandLine::~CommandLine() = default;

QCoro::Task<int> CommandLine::execute()
{
    int status = failed;
    try {
        QCoro::Task<int> running = dispatch();
        status = co_await running;
    } catch (const UsageError &error) {
        err(error.message());
        if (!error.command().isEmpty())
            err(spec(error.command()).help.section(QLatin1Char('\n'), 0, 0));
        else
            err(QStringLiteral("运行 norva --help 查看全部命令。"));
        status = badUsage;
    } catch (const std::exception &error) {
        err(errorText(error));
        status = failed;
    }
    co_return status;
}

QCoro::Task<int> CommandLine::dispatch()
{
    m_options = std::make_unique<CommandOptions>(parse(m_arguments));
    const QString command = m_options->command;
    if (m_options->has(QStringLiteral("--help"))) {
        out(command.isEmpty() ? overview() : spec(command).help);
        co_return success;
    }
    m_dialogs->setConsent(m_options->has(QStringLiteral("--yes")));

    if (command == QLatin1String("days"))
        co_return days();
    if (command == QLatin1String("list"))
        co_return list();
    if (command == QLatin1String("search"))
        co_return search();
    if (command == QLatin1String("model status"))
        co_return modelStatus();
    if (command == QLatin1String("model remove"))
        co_return modelRemove();
    if (command == QLatin1String("model source"))
        co_return modelSource();
    if (command == QLatin1String("model"))
        throw UsageError(QStringLiteral("请指明 status、install、remove 或 source。"), command);

    QCoro::Task<int> running;
    if (command == QLatin1String("import"))
        running = importFiles();
    else if (command == QLatin1String("transcribe"))
        running = transcribe();
    else if (command == QLatin1String("transcript"))
        running = transcript();
    else if (command == QLatin1String("report"))
        running = report();
    else if (command == QLatin1String("ask"))
        running = ask();
    else
        running = modelInstall();
    const int status = co_await running;
    co_return status;
}

QList<Recording> CommandLine::loadLibrary()
{
    QStringList skipped;
    QList<Recording> recordings = RecordingStore::load(Locations::standard().library(), &skipped);
    // Told once on stderr; the command goes on with the records that could be read.
    if (!skipped.isEmpty() && !m_toldSkipped) {
        err(RecordingStore::skippedMessage(skipped));
        m_toldSkipped = true;
    }
    m_desk->setSkipped(skipped);
    return recordings;
}

bool CommandLine::reportError()
{
    const std::optional<QString> error = m_desk->error();
    if (!error)
        return false;
    err(*error);
    m_desk->setError(std::nullopt);
    return true;
}

bool CommandLine::excerptPending() const
{
    const QList<Recording> span = m_desk->span();
    const bool transcribed = std::ranges::any_of(span, [](const Recording &r) { return !r.segments.isEmpty(); });
    return transcribed && !m_desk->reports().contains(m_desk->templateName());
}

// Every reload of a day with transcripts starts its excerpt report in the background.
// Waiting for it keeps the engine from running on after the command has ended.
QCoro::Task<> CommandLine::settle(int before)
{
    while (m_settled == before && excerptPending()) {
        auto settled = qCoro(m_desk.get(), &Desk::excerptSettled);
        co_await settled;
    }
}

// Read-only commands read the store directly: a reload through the Desk would start
// a report nobody asked for.

int CommandLine::days()
{
    const QList<Recording> recordings = loadLibrary();
    QStringList keys;
    QMap<QString, QList<Recording>> byDay;
    for (const Recording &recording : recordings) {
        if (!byDay.contains(recording.date))
            keys.append(recording.date);
        byDay[recording.date].append(recording);
    }
    std::ranges::sort(keys);
    for (const QString &key : keys)
        out(key + QLatin1Char('\t') + Desk::coverage(byDay.value(key)));
    return success;
}


int CommandLine::search()
{
    const QString command = m_options->command;
    std::optional<QString> from, to;
    if (const auto given = m_options->value(QStringLiteral("--from")))
        from = dayArgument(*given, command);
    if (const auto given = m_options->value(QStringLiteral("--to")))
        to = dayArgument(*given, command);
    const Locations where = Locations::standard();
    QList<SearchHit> hits;
    try {
        SearchIndex index(where.searchIndex());
        index.update(where.library());
        // The index knows the damaged records, so the library is not read a second time.
        if (const QStringList skipped = index.damaged(); !skipped.isEmpty())
            err(RecordingStore::skippedMessage(skipped));
        // Nothing else searches here, so the search is never cut short.
        hits = index.search(m_options->positional.join(QLatin1Char(' ')), from, to).value_or(SearchResults()).hits;
    } catch (const std::exception &failure) {
        err(QStringLiteral("搜索暂不可用：") + errorText(failure));
        return failed;
    }
    for (const SearchHit &hit : hits)
        out(row({hit.date, hit.time, hit.id, QString::number(hit.start, 'f', 2), hit.text}));
    return success;
}

int CommandLine::list()
{
    const QString key = m_options->positional.isEmpty() ? Day::key(QDateTime::currentDateTime())
                                                     : dayArgument(m_options->positional.first(), m_options->command);
    const QList<Recording> recordings = loadLibrary();
    for (const Recording &recording : recordings) {
        if (recording.date != key)
            continue;
        out(row({recording.id, recording.time, recording.title, recording.source, durationLabel(recording.duration),
                 stateText(recording)}));
    }
    return success;
}

QCoro::Task<int> CommandLine::importFiles()
{
    const QString command = m_options->command;
    QDate date = QDate::currentDate();
    QTime time = QTime::currentTime();
    if (const auto given = m_options->value(QStringLiteral("--date")))
        date = QDate::fromString(dayArgument(*given, command), QStringLiteral("yyyy-MM-dd"));
    if (const auto given = m_options->value(QStringLiteral("--time"))) {
        time = QTime::fromString(*given, QStringLiteral("HH:mm"));
        if (!time.isValid())
            throw UsageError(QStringLiteral("时间须写成 HH:MM，例如 09:30：%1").arg(*given), command);
    }
    const QString source = m_options->value(QStringLiteral("--source")).value_or(QStringLiteral("录音卡"));
    const bool transcribing = !m_options->has(QStringLiteral("--no-transcribe"));
    QStringList files;
    for (const QString &file : m_options->positional)
        files.append(QFileInfo(file).absoluteFilePath());

    if (transcribing) {
        QCoro::Task<int> checking = ensureSpeech(m_options->has(QStringLiteral("--yes")), true);
        const int ready = co_await checking;
        if (ready != success)
            co_return ready;
    }

    loadLibrary(); // tells of damaged records before the import

    const int settledBefore = m_settled;
    m_desk->setImports(files);
    QCoro::Task<> adding = m_desk->addFiles(QDateTime(date, time), source, transcribing);
    co_await adding;
    const bool failures = reportError();
    // What this run imported; other runs may be importing into the same library.
    const QStringList imported = m_desk->lastImported();
    for (const Recording &recording : m_desk->records()) {
        if (imported.contains(recording.id))
            out(row({recording.id, recording.date, recording.time, recording.title}));
    }
    QCoro::Task<> settling = settle(settledBefore);
    co_await settling;
    m_desk->setError(std::nullopt);
    co_return failures ? failed : success;
}

QCoro::Task<int> CommandLine::transcribe()
{
    const QString command = m_options->command;
    const std::optional<QString> day = m_options->value(QStringLiteral("--day"));
    if (day && !m_options->positional.isEmpty())
        throw UsageError(QStringLiteral("请只给出录音标识或 --day 之一。"), command);
    if (!day && m_options->positional.isEmpty())
        throw UsageError(QStringLiteral("缺少参数。"), command);
    if (day)
        dayArgument(*day, command);

    const QList<Recording> recordings = loadLibrary();
    QList<Recording> chosen;
    if (day) {
        for (const Recording &recording : recordings) {
            if (recording.date == *day)
                chosen.append(recording);
        }
        if (chosen.isEmpty()) {
            err(emptyDay(*day));
            co_return failed;
        }
    } else {
        for (const QString &id : m_options->positional) {
            const auto recording = findRecording(recordings, id);
            if (!recording) {
                err(noRecording(id));
                co_return failed;
            }
            chosen.append(*recording);
        }
    }

    QCoro::Task<int> checking = ensureSpeech(m_options->has(QStringLiteral("--yes")), false);
    const int ready = co_await checking;
    if (ready != success)
        co_return ready;

    bool failures = false;
    if (day) {
        int before = m_settled;
        m_desk->load(Day::parse(*day), std::nullopt, false);
        if (reportError())
            co_return failed;
        QCoro::Task<> waiting = settle(before);
        co_await waiting;
        m_desk->setError(std::nullopt); // the excerpt report is not what was asked for
        before = m_settled;
        QCoro::Task<> running = m_desk->transcribePending();
        co_await running;
        failures = reportError();
        QCoro::Task<> settling = settle(before);
        co_await settling;
    } else {
        const qsizetype n = chosen.size();
        for (qsizetype i = 0; i < n; ++i) {
            const Recording &recording = chosen.at(i);
            if (n > 1)
                err(QStringLiteral("%1 / %2 · %3").arg(i + 1).arg(n).arg(recording.title));
            const int before = m_settled;
            QCoro::Task<> running = m_desk->transcribe(recording);
            co_await running;
            failures = reportError() || failures;
            QCoro::Task<> settling = settle(before);
            co_await settling;
        }
    }
    m_desk->setError(std::nullopt);

    const QList<Recording> after = loadLibrary();
    for (const Recording &recording : chosen) {
        if (const auto now = findRecording(after, recording.id))
            out(row({now->id, now->title, stateText(*now)}));
    }
    co_return failures ? failed : success;
}

QCoro::Task<int> CommandLine::transcript()
{
    const QString id = m_options->positional.first();
    const QList<Recording> recordings = loadLibrary();
    const auto recording = findRecording(recordings, id);
    if (!recording) {
        err(noRecording(id));
        co_return failed;
    }
    const std::optional<QString> file = m_options->value(QStringLiteral("--set"));
    if (!file) {
        if (!recording->segments.isEmpty())
            out(TranscriptText::format(recording->segments));
        co_return success;
    }

    QString text;
    try {
        if (*file == QLatin1String("-")) {
            QFile input;
            if (!input.open(stdin, QIODevice::ReadOnly))
                throw RecordingError(QStringLiteral("无法读取标准输入。"));
            text = TextFile::read(input, QStringLiteral("标准输入"));
        } else {
            text = TextFile::read(*file);
        }
    } catch (const RecordingError &error) {
        err(error.message());
        co_return failed;
    }

    // As the record editor saves a text it was given.
    Recording updated = *recording;
    try {
        updated.segments = TranscriptText::parse(text, recording->duration);
    } catch (const RecordingError &error) {
        err(error.message());
        co_return failed;
    }
    updated.method = QStringLiteral("已校对");
    updated.failure.reset();

    const int before = m_settled;
    m_desk->update(updated);
    const bool failures = reportError();
    QCoro::Task<> settling = settle(before);
    co_await settling;
    m_desk->setError(std::nullopt);
    co_return failures ? failed : success;
}

QCoro::Task<int> CommandLine::report()
{
    const QString command = m_options->command;
    const QString key = dayArgument(m_options->positional.first(), command);
    const QString templateName = m_options->value(QStringLiteral("--template")).value_or(Desk::templates().first());
    if (!Desk::templates().contains(templateName))
        throw UsageError(QStringLiteral("没有这个日报模板：%1。可选：%2。")
                             .arg(templateName, Desk::templates().join(QStringLiteral("、"))),
                         command);
    const std::optional<QString> saveTo = m_options->value(QStringLiteral("--out"));
    if (saveTo && saveTo->isEmpty())
        throw UsageError(QStringLiteral("选项 --out 需要一个文件名。"), command);

    const bool week = m_options->has(QStringLiteral("--week"));
    const QList<Recording> recordings = loadLibrary();
    if (week ? !hasWeek(recordings, key) : !hasDay(recordings, key)) {
        err(week ? emptyWeek(key) : emptyDay(key));
        co_return failed;
    }

    m_desk->setTemplateName(templateName);
    m_desk->setWeek(week);
    const int before = m_settled;
    m_desk->load(Day::parse(key), std::nullopt, false);
    if (reportError())
        co_return failed;
    QCoro::Task<> waiting = settle(before);
    co_await waiting;
    if (reportError())
        co_return failed;

    if (m_options->has(QStringLiteral("--smart"))) {
        QCoro::Task<> analyzing = m_desk->analyze(QStringLiteral("report"));
        co_await analyzing;
        if (m_dialogs->declined()) {
            err(analysisModelNeeded());
            co_return failed;
        }
        if (reportError())
            co_return failed;
    }

    m_dialogs->setSaveLocation(saveTo);
    m_desk->takeReport(saveTo.has_value());
    co_return reportError() ? failed : success;
}

QCoro::Task<int> CommandLine::ask()
{
    const QString command = m_options->command;
    const QString key = dayArgument(m_options->positional.first(), command);
    const QString question = m_options->positional.mid(1).join(QLatin1Char(' ')).trimmed();
    if (question.isEmpty())
        throw UsageError(QStringLiteral("请写下要问的问题。"), command);
    const std::optional<QString> scope = m_options->value(QStringLiteral("--recording"));
    const bool week = m_options->has(QStringLiteral("--week"));
    if (week && scope)
        throw UsageError(QStringLiteral("--week 和 --recording 只能选一个。"), command);

    const QList<Recording> recordings = loadLibrary();
    if (week ? !hasWeek(recordings, key) : !hasDay(recordings, key)) {
        err(week ? emptyWeek(key) : emptyDay(key));
        co_return failed;
    }
    if (scope) {
        const auto recording = findRecording(recordings, *scope);
        if (!recording || recording->date != key) {
            err(noRecording(*scope));
            co_return failed;
        }
    }

    const int before = m_settled;
    m_desk->load(Day::parse(key), std::nullopt, false);
    if (reportError())
        co_return failed;
    if (scope)
        m_desk->setScope(*scope);
    if (week)
        m_desk->askWeek();
    m_desk->setQuestion(question);
    m_desk->setUseSmart(m_options->has(QStringLiteral("--smart")));
    const qsizetype asked = m_desk->turns().size();
    QCoro::Task<> analyzing = m_desk->analyze(QStringLiteral("ask"));
    co_await analyzing;

    int status = success;
    if (m_dialogs->declined()) {
        err(analysisModelNeeded());
        status = failed;
    } else if (reportError() || m_desk->turns().size() == asked) {
        status = failed;
    } else {
        const ResultPage page = m_desk->turns().last().result;
        const QList<Recording> today = week ? m_desk->thisWeek() : m_desk->today();
        if (page.summary)
            out(*page.summary);
        for (const Quote &quote : page.items.value_or(QList<Quote>()))
            out(quoteLine(quote, findRecording(today, quote.id), week));
        for (const AnswerPart &part : page.parts.value_or(QList<AnswerPart>())) {
            out(QString());
            out(part.question);
            if (!part.summary.isEmpty())
                out(part.summary);
            for (const Quote &quote : part.items)
                out(quoteLine(quote, findRecording(today, quote.id), week));
        }
        if (page.notice)
            out(*page.notice);
    }
    QCoro::Task<> settling = settle(before);
    co_await settling;
    m_desk->setError(std::nullopt);
    co_return status;
}

int CommandLine::modelStatus()
{
    const QString root = Locations::standard().root;
    for (const LocalModel &model : buildModels()) {
        if (model.files.isEmpty()) {
            out(model.name() + QStringLiteral("\t本版本尚未提供"));
            continue;
        }
        const ModelStatus status = model.status(root);
        out(QStringList{status.name, LocalModel::text(status.state), megabytes(status.onDisk), megabytes(status.bytes),
                        status.place}
                .join(QLatin1Char('\t')));
    }
    return success;
}

int CommandLine::modelRemove()
{
    const bool speech = m_options->has(QStringLiteral("--speech"));
    const bool llm = m_options->has(QStringLiteral("--llm"));
    if (!speech && !llm)
        throw UsageError(QStringLiteral("请指明 --llm 或 --speech。"), m_options->command);
    const QString root = Locations::standard().root;
    for (const LocalModel &model : buildModels()) {
        if ((model.kind == LocalModel::Kind::analysis && !llm) || (model.kind == LocalModel::Kind::speech && !speech))
            continue;
        model.remove(root);
        out(model.name() + QStringLiteral("已移除。"));
    }
    return success;
}

int CommandLine::modelSource()
{
    if (!m_options->positional.isEmpty())
        ModelHub::set(ModelHub::parse(m_options->positional.first()));
    out(ModelHub::current().toString());
    return success;
}

QCoro::Task<int> CommandLine::modelInstall()
{
    const bool speech = m_options->has(QStringLiteral("--speech"));
    const bool llm = m_options->has(QStringLiteral("--llm"));
    const QList<ServiceModel> speechFiles = RecordingStore::speechModelFiles();
    if (speech && speechFiles.isEmpty()) {
        err(QStringLiteral("本版本尚未提供中文转写模型。"));
        co_return failed;
    }
    if (const std::optional<QString> from = m_options->value(QStringLiteral("--from"))) {
        if (speech == llm)
            throw UsageError(QStringLiteral("从本地文件安装时请只指明 --llm 或 --speech 之一。"), m_options->command);
        const LocalModel model = buildModels().at(llm ? 0 : 1);
        err(QStringLiteral("正在检查本机模型…"));
        // Nothing else runs meanwhile, so the reading of every byte may block here.
        model.installFrom(Locations::standard().root, QFileInfo(*from).absoluteFilePath());
        out(model.name() + QStringLiteral("已安装。"));
        co_return success;
    }
    QList<ServiceModel> models;
    if (llm || !speech)
        models.append(ServiceModel::release());
    if (speech || !llm)
        models += speechFiles;
    if (!m_options->has(QStringLiteral("--yes"))) {
        models = notInstalled(Locations::standard().root, models);
        if (models.isEmpty()) {
            out(QStringLiteral("本机模型都已安装。"));
            co_return success;
        }
        qint64 bytes = 0;
        QStringList hosts;
        for (const ServiceModel &m : models) {
            bytes += m.bytes;
            if (!hosts.contains(ModelHub::apply(m).host()))
                hosts.append(ModelHub::apply(m).host());
        }
        QStringList again = m_arguments;
        again.append(QStringLiteral("--yes"));
        err(QStringLiteral("需从 %1 下载约 %2。同意下载请运行：norva %3\n"
                           "已有模型文件时：norva model install --llm --from 文件.gguf 或 --speech --from 文件夹。"
                           "改用镜像：norva model source 地址。")
                .arg(hosts.join(QStringLiteral("、")), megabytes(bytes), again.join(QLatin1Char(' '))));
        co_return failed;
    }
    QCoro::Task<int> installing = install(models);
    const int status = co_await installing;
    if (status == success)
        out(QStringLiteral("本机模型都已安装。"));
    co_return status;
}

QCoro::Task<int> CommandLine::ensureSpeech(bool consent, bool importing)
{
    const QList<ServiceModel> missing = notInstalled(Locations::standard().root, RecordingStore::speechModelFiles());
    // Without any model in this build the Desk's flow says itself that speech is unavailable.
    if (missing.isEmpty())
        co_return success;
    if (!consent) {
        err(QStringLiteral("本机中文转写模型尚未下载：请先运行 norva model install --speech --yes，或在命令后加上 --yes")
            + (importing ? QStringLiteral("，或用 --no-transcribe 只导入。") : QStringLiteral("。"))
            + QStringLiteral("已有模型文件时：norva model install --speech --from 文件夹。"));
        co_return failed;
    }
    QCoro::Task<int> installing = install(missing);
    const int status = co_await installing;
    co_return status;
}

QCoro::Task<int> CommandLine::install(QList<ServiceModel> models)
{
    const QString root = Locations::standard().root;
    const std::function<void(const QString &)> progress = &err;
    for (const ServiceModel &model : models) {
        std::exception_ptr failure;
        try {
            QCoro::Task<> preparing = ServiceModel::prepare(root, ModelHub::apply(model), progress);
            co_await preparing;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                err(errorText(error));
            }
            co_return failed;
        }
    }
    co_return success;
}
