#include "ui/MainWindow.h"

#include <QApplication>
#include <QFont>
#include <QLocale>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Norva"));
    QApplication::setApplicationName(QStringLiteral("Norva"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Named explicitly: with LANG=C fontconfig would pick the Japanese face and its glyph forms.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(QApplication::font().pointSizeF());
    QApplication::setFont(font);

    MainWindow window;
    window.show();
    return application.exec();
}
