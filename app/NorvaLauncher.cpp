#include "app/NorvaLauncher.h"

#include "app/CommandLine.h"
#include "app/Handover.h"
#include "desk/Desk.h"
#include "library/base/Locations.h"
#include "library/base/OffThread.h"
#include "library/base/Preferences.h"
#include "ui/MainWindow.h"
#include "ui/Theme.h"
#include "ui/Translations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int NorvaLauncher::main(int argc, char *argv[])
{
    // A sub-command runs headless on the same library; without one the window opens.
    if (CommandLine::wanted(argc, argv))
        return CommandLine::main(argc, argv);

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Norva"));
    QApplication::setApplicationName(QStringLiteral("Norva"));
    QApplication::setApplicationDisplayName(QStringLiteral("Norva"));
    QApplication::setDesktopFileName(QStringLiteral("norva"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    Translations::install();
    Theme::apply();

    // Files named on the command line (a file manager's "Open with") go to the import panel.
    QStringList files;
    for (const QString &argument : QApplication::arguments().mid(1)) {
        if (QFileInfo(argument).isFile())
            files.append(QFileInfo(argument).absoluteFilePath());
    }
    const Locations &locations = Locations::standard();
    Handover handover(locations.root);
    // One window per library: a window that runs takes the files; one that is just closing
    // lets go of the library within moments.
    QElapsedTimer waited;
    waited.start();
    const auto refuse = [](const QString &text) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        QMessageBox::critical(nullptr, QStringLiteral("Norva"), text);
        return 1;
    };
    while (!handover.claim()) {
        // A lock nobody can take would let every start write to the library at once.
        if (const QString problem = handover.problem(); !problem.isEmpty())
            return refuse(problem);
        if (handover.sendToRunning(files))
            return 0;
        // Without a folder of our own there is no socket: the window that runs is not hung.
        if (handover.socketPath().isEmpty())
            return refuse(QStringLiteral("Norva 已经在运行，但无法和它联系：「%1」不是只属于你的目录（属于别人，或别人也能进入）。"
                                         "请检查或删除这个目录后再试。")
                              .arg(Handover::ownFolder()));
        if (waited.elapsed() > 5000) {
            return refuse(QStringLiteral("Norva 已经在运行，但没有响应。请稍候再试；如果一直这样，请结束正在运行的 Norva 后重新打开。"));
        }
        QThread::msleep(200);
    }
    handover.listen();

    // The window owns the one Desk for the life of the process and loads it once shown.
    QSettings settings(QStringLiteral("Norva"), QStringLiteral("Norva"));
    Preferences preferences(settings);
    const SystemClock clock;
    MainWindow window(locations, preferences, clock);
    const auto offer = [&window](const QStringList &given) {
        // The window first, so that the panel it opens lies on top of it.
        window.raise();
        window.activateWindow();
        window.desk().importSheet().offerFiles(given);
    };
    QObject::connect(&handover, &Handover::received, &window, offer);
    window.show();
    // Once the window is up, so that the panel opens over it.
    QTimer::singleShot(0, &window, [offer, files] { offer(files); });
    const int status = application.exec();
    handover.close(); // a later start opens its own window rather than hand files to this one
    // The window is closed and what must last is written; work still running on the pool
    // (a smart report, a stopped recogniser) is not waited for past a moment, and the
    // children it started end with us.
    settings.sync();
    if (!QThreadPool::globalInstance()->waitForDone(1000) || !childWaits()->waitForDone(500))
        std::_Exit(status);
    return status;
}
