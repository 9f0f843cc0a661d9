#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class TranscriptionQueue;
struct Recording;

/// Tells the desktop, through its notification service (org.freedesktop.Notifications on the
/// session bus), when the transcriptions that ended while the window was out of sight are all
/// done: hidden, minimised, or with none of the program's windows active. One notice for a
/// batch, once nothing of this window's is left to run; clicking it brings the window back.
/// Without a notification service nothing is shown and nothing fails.
class FinishedNotice final : public QObject
{
    Q_OBJECT

public:
    FinishedNotice(QWidget *window, const TranscriptionQueue &queue, QDBusConnection bus = QDBusConnection::sessionBus());

    /// Whether the user cannot see the window now.
    static bool outOfSight(const QWidget *window);

    /// The notice's two lines for what ended: titles of those transcribed, "title · reason"
    /// lines of those that gave no transcript.
    static std::pair<QString, QString> text(const QStringList &transcribed, const QStringList &failed);

private Q_SLOTS:
    void invoked(uint id, const QString &action);

private:
    void ended(const Recording &recording, const std::optional<QString> &failure);
    void show();

    QPointer<QWidget> m_window;
    const TranscriptionQueue &m_queue;
    QDBusConnection m_bus;
    QStringList m_transcribed;
    QStringList m_failed;
    uint m_shown = 0; ///< the service's id of the notice last shown, replaced by the next
};
