#include "app/CommandLine.h"

#include "app/cli/Commands.h"
#include "app/cli/Context.h"
#include "records/Clock.h"
#include "app/cli/HeadlessDialogs.h"
#include "app/cli/Options.h"
#include "app/cli/Output.h"
#include "library/base/Leftovers.h"
#include "library/base/Locations.h"
#include "library/base/Preferences.h"
#include "records/RecordingError.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <exception>

using namespace cli;

namespace {

QCoro::Task<> runToEnd(CommandLine *commandLine, int *status)
{
    QCoro::Task<int> running = commandLine->execute();
    *status = co_await running;
    QCoreApplication::exit(0);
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
    // Every option is the command line's (help, the version, or a usage error): without a
    // display, opening the window for one would only die with Qt's platform message.
    return true;
}

bool CommandLine::makesDocuments(const QStringList &arguments)
{
    try {
        const CommandOptions options = parse(arguments);
        return options.command == QLatin1String("report") && !options.has(QStringLiteral("--help"))
            && DocumentExport::needsGui(reportFormat(options));
    } catch (const UsageError &) {
        return false; // said when the command runs
    }
}

int CommandLine::main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Documents are laid out with fonts, which take a QGuiApplication; on the offscreen
    // platform it needs no display. Everything else stays a QCoreApplication.
    std::unique_ptr<QCoreApplication> application;
    if (makesDocuments(arguments)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Norva"));
    QCoreApplication::setApplicationName(QStringLiteral("Norva"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));

    // The user's own preferences; a command writes only what it owns (model source).
    QSettings settings(QStringLiteral("Norva"), QStringLiteral("Norva"));
    Preferences preferences(settings);
    const Locations &locations = Locations::standard();

    // What an import or a download cut short by a crash left behind.
    Leftovers::removeAbandoned(locations);

    int status = failed;
    {
        const SystemClock clock;
        CommandLine commandLine(QCoreApplication::arguments().mid(1), locations, preferences, clock);
        // Started from the loop, so that a command done at once still ends the loop.
        QTimer::singleShot(0, &commandLine, [&commandLine, &status] { runToEnd(&commandLine, &status); });
        QCoreApplication::exec();
    }
    return status;
}

CommandLine::CommandLine(QStringList arguments, Locations locations, Preferences &preferences, const Clock &clock,
                         QObject *parent)
    : QObject(parent)
    , m_context(std::make_unique<Context>(std::move(arguments), std::move(locations), preferences, clock))
{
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
    m_context->setOptions(parse(m_context->arguments()));
    const CommandOptions &options = m_context->options();
    if (options.command.isEmpty()) { // only help and the version come without a command
        out(options.has(QStringLiteral("--version")) ? QStringLiteral("norva ") + QStringLiteral(NORVA_VERSION) : overview());
        co_return success;
    }
    const Spec &chosen = spec(options.command);
    if (options.has(QStringLiteral("--help"))) {
        out(chosen.help);
        co_return success;
    }
    m_context->dialogs().setConsent(options.has(QStringLiteral("--yes")));
    QCoro::Task<int> running = chosen.run(*m_context);
    const int status = co_await running;
    co_return status;
}
