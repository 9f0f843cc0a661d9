#pragma once

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <QTimer>

/// One window on a library: the window holds a lock in the storage root for its whole life,
/// and a later start hands its files to it (which shows them in the import panel) instead of
/// opening another window on the same records. The two meet on a local socket in the user's
/// private runtime folder; a message is the file names, each ended by a NUL, then one NUL.
class Handover final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Handover)

public:
    /// The most a message may hold, connections open at once, and the time one may take.
    static constexpr qsizetype maxMessage = 1 << 20;
    static constexpr int maxConnections = 16;
    static constexpr int connectionTime = 2000; ///< milliseconds

    explicit Handover(const QString &root, QObject *parent = nullptr);
    ~Handover() override;

    /// Takes the library's window lock; false while another window holds it, and false
    /// with a problem when it cannot be taken at all (a read-only root, a folder or a link
    /// where the lock should be): no second window may then write to the library.
    bool claim();
    /// Why the last claim could not take the lock, other than another holder; else empty.
    QString problem() const;

    /// Gives the files to a window that runs already; false when none answers.
    bool sendToRunning(const QStringList &files) const;

    /// Starts listening for later starts (only once claimed: a socket left there is stale).
    bool listen();
    /// Stops listening: the window has gone, and a later start must not wait for it.
    void close();

    /// The socket's path; empty when no private folder could be had for it.
    QString socketPath() const { return m_path; }
    /// The user's private runtime folder: $XDG_RUNTIME_DIR, else a folder of this user's
    /// own, made with mode 0700; either only when its owner and mode are right.
    static QString privateFolder();
    /// The folder of this user's own that privateFolder() makes when there is no runtime one.
    static QString ownFolder();

Q_SIGNALS:
    /// Is emitted when a later start handed over its files (perhaps none: show the window).
    void received(const QStringList &files);

private:
    void take(QLocalSocket *socket);

    QString m_path;
    QString m_lockPath;
    QString m_problem;
    int m_lock = -1;
    bool m_claimed = false;
    QLocalServer m_server;
    QTimer m_watchdog;
    int m_open = 0;
};
