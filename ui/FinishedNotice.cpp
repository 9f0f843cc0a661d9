/*
 * Collects the results of transcriptions that end while the window is out of sight and sends them
 * as one message over D-Bus. The queue's finished signal drives ended(), which fills two lists,
 * waits until no job of this window is left, and then calls show() and empties both. The service's
 * reply brings the notice's id, which show() passes on with the next notice and invoked() uses to
 * recognise a click. The queue is held by reference and must outlive this object.
 */
#include "FinishedNotice.h"

#include "desk/flows/TranscriptionQueue.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>

namespace {

// Used both as the bus name and as the interface name, which are the same for this service.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

FinishedNotice::FinishedNotice(QWidget *window, const TranscriptionQueue &queue, QDBusConnection bus)
    : QObject(window)
    , m_window(window)
    , m_queue(queue)
    , m_bus(std::move(bus))
{
    connect(&queue, &TranscriptionQueue::finished, this, &FinishedNotice::ended);
    // D-Bus connections take the slot by its signature, so invoked() must stay a slot with exactly
    // these argument types.
    if (m_bus.isConnected())
        m_bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this, SLOT(invoked(uint, QString)));
}

bool FinishedNotice::outOfSight(const QWidget *window)
{
    // A dialog of the program in front counts as the window seen.
    return !window->isVisible() || window->isMinimized() || QApplication::activeWindow() == nullptr;
}

std::pair<QString, QString> FinishedNotice::text(const QStringList &transcribed, const QStringList &failed)
{
    if (failed.isEmpty()) {
        const QString body = transcribed.size() == 1 ? QStringLiteral("「%1」已转写完成。").arg(transcribed.first())
                                                     : QStringLiteral("%1 段录音已转写完成。").arg(transcribed.size());
        return {QStringLiteral("转写完成"), body};
    }
    // Two transcribed and one failed give "2 段录音已转写完成，1 段没有转写出来：" and the failure's line. With
    // several failures the count is given and just the first is quoted, which keeps the notice
    // short.
    QString body;
    if (!transcribed.isEmpty())
        body = QStringLiteral("%1 段录音已转写完成，").arg(transcribed.size());
    body += failed.size() == 1 ? QStringLiteral("1 段没有转写出来：%1").arg(failed.first())
                               : QStringLiteral("%1 段没有转写出来，其中 %2").arg(failed.size()).arg(failed.first());
    return {QStringLiteral("转写结束"), body};
}

void FinishedNotice::ended(const Recording &recording, const std::optional<QString> &failure)
{
    // This object is the window's child, so it can still be here while the window is being
    // destroyed; the QPointer is null by then.
    if (!m_window)
        return;
    if (outOfSight(m_window)) {
        if (failure)
            m_failed.append(*failure);
        else
            m_transcribed.append(recording.title);
    }
    // Jobs marked elsewhere do not hold the notice back. The ended job must have left the queue's
    // list before finished is emitted, or it would count as still waiting.
    const QList<QueuedTranscription> left = m_queue.jobs();
    if (std::ranges::any_of(left, [](const QueuedTranscription &job) { return !job.elsewhere; }))
        return;
    // What ended in sight was seen there; the rest is told only if the user is still away.
    if (outOfSight(m_window) && !(m_transcribed.isEmpty() && m_failed.isEmpty()))
        show();
    // Cleared even when nothing was shown, so the next batch does not report these again.
    m_transcribed.clear();
    m_failed.clear();
}

void FinishedNotice::show()
{
    if (!m_bus.isConnected())
        return;
    const auto [summary, body] = text(m_transcribed, m_failed);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // The order and types must match the Notify method: m_shown is the id to replace, with 0
    // asking for a new notice, and -1 leaves the display time to the service.
    call << QStringLiteral("Norva") << m_shown << QStringLiteral("norva") << summary << body
         << QStringList{QStringLiteral("default"), QStringLiteral("打开 Norva")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The call is asynchronous, so a slow service does not block the window. An error leaves the
    // former id in place.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        const QDBusPendingReply<uint> reply = *answered;
        if (!reply.isError())
            m_shown = reply.value();
        answered->deleteLater();
    });
}

void FinishedNotice::invoked(uint id, const QString &action)
{
    // The signal is broadcast for the notices of other programs as well, so the id has to match.
    // "default" is the action a click on the notice itself sends.
    if (id != m_shown || action != QLatin1String("default") || !m_window)
        return;
    // show() alone would leave a minimised window minimised.
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
