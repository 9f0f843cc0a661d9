#include "app/NorvaLauncher.h"

#include "app/CommandLine.h"
#include "ui/MainWindow.h"
#include "ui/Theme.h"
#include "ui/Translations.h"

#include <QApplication>
#include <QLocale>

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

    // The window owns the one Desk for the life of the process and loads it once shown.
    MainWindow window;
    window.show();
    return application.exec();
}
