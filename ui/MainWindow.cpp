#include "MainWindow.h"

#include <QLabel>
#include <QLocale>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Norva"));
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    setMinimumSize(790, 570);
    resize(1310, 830);

    auto label = new QLabel(QStringLiteral("导入从录音卡、安克录音豆或其他设备导出的音频。"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
}
