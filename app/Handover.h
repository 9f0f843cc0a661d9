#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

/// One window on a library: a second start hands its files to the window already running
/// (which shows them in the import panel) instead of opening another window on the same
/// records. The two meet on a local socket named after the user and the storage root.
class Handover final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Handover)

public:
    explicit Handover(const QString &root, QObject *parent = nullptr);

    /// Gives the files to a window that runs already; false when none answers.
    bool sendToRunning(const QStringList &files) const;

    /// Starts listening for later starts; a socket left by a crashed window is replaced.
    bool listen();

Q_SIGNALS:
    /// Is emitted when a later start handed over its files (perhaps none: show the window).
    void received(const QStringList &files);

private:
    QString m_name;
    QLocalServer m_server;
};
