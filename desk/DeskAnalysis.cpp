// The Desk's reports and answers: the excerpt report made in the background for what is
// shown, the smart report and answers on request (the Reports part keeps the pages), and the export.

#include "desk/Desk.h"

#include "analysis/ReportText.h"
#include "desk/flows/AnalysisFlow.h"
#include "library/base/AtomicFile.h"
#include "records/RecordingError.h"
#include "records/TranscriptText.h"

#include <QPointer>

// Analysis

void Desk::resetReports()
{
    m_reports->show(dayKey(), showsWeek());
    refresh();
}

QCoro::Task<> Desk::refresh()
{
    const QString key = spanKey();
    const QString templateName = m_reports->templateName();
    const QList<Recording> recordings = m_shown->span();
    if (m_reports->shown().contains(templateName))
        co_return;
    if (!Recording::anyTranscribed(recordings))
        co_return;

    QPointer<Desk> self(this);
    std::optional<ResultPage> page;
    std::exception_ptr failure;
    try {
        QCoro::Task<ResultPage> running = AnalysisFlow::report(recordings, templateName, false, m_locations);
        page = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setError(errorText(failure));
    } else if (spanKey() == key && m_shown->span() == recordings && !m_reports->shown().contains(templateName)) {
        // Anything else means the page was asked for other material and is of no use now.
        m_reports->add(templateName, *page);
    }
    Q_EMIT excerptSettled();
}

QCoro::Task<> Desk::analyze(QString kind, bool consent)
{
    // One smart request at a time, and one quick one beside it (a quick question while the
    // model writes a report); neither holds anything else of the window.
    const bool isAsk = kind == QLatin1String("ask");
    const QString question = m_conversation->question().trimmed();
    const bool smart = !isAsk || m_conversation->useSmart();
    bool &lock = smart ? m_smartRunning : m_quickRunning;
    if (lock)
        co_return;
    const QString templateName = m_reports->templateName();
    const QString scope = m_conversation->scope();
    // Where the result goes, whatever the user looks at by the time it comes.
    const QString key = spanKey();
    const QString day = dayKey();
    const bool week = showsWeek();
    const quint64 round = m_conversation->round();

    QList<Recording> recordings;
    QString doing;
    if (isAsk) {
        recordings = scoped();
        if (question.isEmpty())
            co_return;
        doing = AnalysisFlow::answering();
    } else {
        recordings = m_shown->span();
        doing = AnalysisFlow::makingReport(showsWeek());
    }
    lock = true;
    if (smart)
        m_smartDoing = doing;
    if (smart || !m_smartRunning)
        setAnalysing(doing);
    m_conversation->setChat(isAsk);

    QPointer<Desk> self(this);
    const AnalysisFlow::ModelSteps steps{[this] { return m_models->readyForAnalysis(); },
                                         [this](ResultPage page) { return m_models->checkDamage(std::move(page)); }};
    QCoro::Task<AnalysisFlow::Outcome> running =
        AnalysisFlow::requestWithModel(this, steps, recordings, isAsk ? std::optional(question) : std::nullopt,
                                       templateName, smart, m_locations, consent);
    const AnalysisFlow::Outcome outcome = co_await running;
    if (!self)
        co_return;
    if (outcome.withoutModel && spanKey() == key) // the excerpt report stays and says why it is not the smart one
        m_reports->noteOnExcerpt(templateName, AnalysisFlow::withoutModel());
    if (outcome.failure)
        setError(*outcome.failure);
    if (!outcome.page) {
        endAnalysis(smart);
        co_return;
    }
    const ResultPage &page = *outcome.page;

    if (isAsk) {
        m_conversation->answered(Turn::create(question, scope, page), round, Day::week(dayKey()) == Day::week(day));
    } else {
        // Made from what the span held when it was asked for; a job may have changed it since.
        m_reports->file(week, day, templateName, page, m_shown->span() == recordings);
    }
    endAnalysis(smart);
}

void Desk::endAnalysis(bool smart)
{
    (smart ? m_smartRunning : m_quickRunning) = false;
    // What still runs says so; the quick one tells nothing once it is done.
    setAnalysing(m_smartRunning ? m_smartDoing : QString());
}

void Desk::askSelected()
{
    if (m_shown->currentID().isEmpty() || !Recording::find(m_shown->today(), m_shown->currentID()))
        return;
    m_conversation->ask(m_shown->currentID());
}

// Export

QString Desk::reportText() const
{
    return ReportText::report(m_reports->report(), m_shown->span(), dayKey(), m_reports->templateName(), showsWeek(), m_clock.today());
}

ReportWriter Desk::plainReportWriter()
{
    return {QStringLiteral("纯文本 (*.txt)"), [](const ReportText::Outline &outline, const QString &path) {
                AtomicFile::write(path, ReportText::plain(outline).toUtf8());
            }};
}

void Desk::takeReport(bool save)
{
    const QString text = reportText();
    if (!save) {
        m_dialogs.setClipboardText(text);
        return;
    }
    const QStringList days = Day::week(dayKey());
    const QString covered = showsWeek() ? days.first() + QStringLiteral("至") + days.last() : dayKey();
    const QString name = QStringLiteral("Norva-") + covered + QLatin1Char('-') + ReportText::templateTitle(m_reports->templateName(), showsWeek())
        + QStringLiteral(".txt");
    const std::optional<QString> path =
        m_dialogs.chooseSaveLocation(showsWeek() ? QStringLiteral("导出周报") : QStringLiteral("导出日报"), name,
                                     m_reportWriter.filter);
    if (!path || path->isEmpty())
        return;

    try {
        m_reportWriter.write(
            ReportText::outline(m_reports->report(), m_shown->span(), dayKey(), m_reports->templateName(), showsWeek(), m_clock.today()),
            *path);
    } catch (...) {
        setError(errorText(std::current_exception()));
        return;
    }
    Q_EMIT exported(*path);
}

void Desk::takeTranscript(const Recording &recording)
{
    // A title may hold what a file name cannot.
    QString title = recording.title;
    title.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString name = QStringLiteral("Norva-") + recording.date + QLatin1Char('-') + title + QStringLiteral(".txt");
    const std::optional<QString> path = m_dialogs.chooseSaveLocation(
        QStringLiteral("导出转写"), name, QStringLiteral("纯文本 (*.txt);;SRT 字幕 (*.srt);;WebVTT 字幕 (*.vtt)"));
    if (!path || path->isEmpty())
        return;

    try {
        const QString text = TranscriptText::exported(recording.segments, recording.duration,
                                                      TranscriptText::formatOf(*path));
        AtomicFile::write(*path, text.toUtf8());
    } catch (...) {
        setError(errorText(std::current_exception()));
        return;
    }
    Q_EMIT exported(*path);
}

