#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class Desk;
class QDialog;
class QMenuBar;
class QWidget;

/// The 帮助 menu's windows: the user guide, the keyboard shortcuts, and 关于 Norva (the
/// version, where the library is, the licences of what Norva ships and downloads).
namespace HelpDialogs {

/// What a key does and the keys, one row each: the menus' commands as the menus name them,
/// then the keys that work inside the panes.
QList<QPair<QString, QString>> shortcuts(const QMenuBar *menus);
/// The parts Norva is built on and the models it downloads, each with its licence.
QList<QPair<QString, QString>> licences();
/// The about window's text (rich text): version, library folder, licences.
QString aboutText(const Desk &desk);

/// The user guide in the resources folder (guide/README.md, installed with the program).
QString guidePath(const QString &resources);
/// A window that reads the guide offline; links to the web open in the browser, links to
/// files the guide does not ship are left alone. Modeless: it stays open beside the window.
QDialog *showGuide(const QString &resources, QWidget *parent);

void showShortcuts(const QMenuBar *menus, QWidget *parent);
void showAbout(const Desk &desk, QWidget *parent);

} // namespace HelpDialogs
