/*
 * Runs a private pulseaudio process for a test and steers it with the command-line clients pactl,
 * pacat and paplay over one Unix socket in a temporary folder. The constructor starts the server
 * and waits until it answers. After that addInput() builds the input, feed() plays a file into it
 * and waitFed() tells how that went. The module indices in m_sink and m_source tie addInput() to
 * removeInput(). Look at problem() first, since the rest needs a server that answers.
 */
#include "AudioServer.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>

namespace support {

namespace {

// The server and its players end with the test, however it ends.
void endWithParent(QProcess &process)
{
    // Runs in the child between fork and exec, and the setting survives the exec. The signal is
    // tied to the thread that started the child, so start these processes from a thread that
    // outlives them.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

AudioServer::AudioServer()
{
    for (QProcess *child : {&m_server, &m_player, &m_quiet})
        endWithParent(*child);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        m_problem = QStringLiteral("pulseaudio is not installed (tools/debian-packages.txt has it)");
        return;
    }
    m_socket = m_folder.filePath(QStringLiteral("native"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
        environment.insert(QString::fromLatin1(name), m_folder.path());
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -n no default script is loaded, so the socket module is all the server begins with. It
    // stays in the foreground, where m_server can watch and stop it, and never exits for being
    // idle.
    m_server.start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                             QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
                             QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(m_socket)});
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_socket).toLocal8Bit());
    qputenv("PULSE_RUNTIME_PATH", m_folder.path().toLocal8Bit());
    const QDeadlineTimer deadline(10'000);
    // A started process may not listen yet, so it is asked every 50 ms until it answers. A server
    // that has already exited ends the wait early.
    while (!pactl({QStringLiteral("info")})) {
        if (deadline.hasExpired() || m_server.state() == QProcess::NotRunning) {
            m_problem = QStringLiteral("the audio server did not start");
            return;
        }
        QThread::msleep(50);
    }
}

AudioServer::~AudioServer()
{
    for (QProcess *player : {&m_player, &m_quiet}) {
        player->kill();
        player->waitForFinished();
    }
    m_server.terminate();
    if (!m_server.waitForFinished(3000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

// Touches output only on success. The text is trimmed so that the index printed by load-module can
// go straight back to unload-module.
bool AudioServer::pactl(const QStringList &arguments, QString *output)
{
    QProcess run;
    run.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=unix:") + m_socket} + arguments);
    if (!run.waitForFinished(5000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(run.readAllStandardOutput()).trimmed();
    return true;
}

bool AudioServer::addInput()
{
    // m_source is filled only once the second module has loaded, so it doubles as the mark that
    // the input is there.
    if (!m_source.isEmpty())
        return true;
    const QStringList format{QStringLiteral("rate=16000"), QStringLiteral("channels=1"), QStringLiteral("format=s16le")};
    // Qt lists no monitor of a sink as an input, so the monitor is given again as a source.
    return pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=feed")} + format, &m_sink)
        && pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=feed.monitor"),
                             QStringLiteral("source_name=microphone"), QStringLiteral("source_properties=device.description=测试麦克风")} + format,
                 &m_source)
        && pactl({QStringLiteral("set-default-source"), QStringLiteral("microphone")}) && hush();
}

bool AudioServer::hush()
{
    // A null sink's monitor sends nothing while nothing plays, where a microphone sends
    // silence: the room is kept quiet by playing zeros under what is fed. At a low latency,
    // else the null sink hands its monitor seconds at a time.
    m_quiet.kill();
    // QProcess takes a new start() only when the last run is over. On a first call this returns at
    // once.
    m_quiet.waitForFinished();
    m_quiet.setStandardInputFile(QStringLiteral("/dev/zero"));
    m_quiet.start(QStringLiteral("pacat"), {QStringLiteral("--server=unix:") + m_socket, QStringLiteral("--playback"),
                                            QStringLiteral("--latency-msec=20"), QStringLiteral("--device=feed"), QStringLiteral("--format=s16le"),
                                            QStringLiteral("--rate=16000"), QStringLiteral("--channels=1")});
    return m_quiet.waitForStarted();
}

bool AudioServer::removeInput()
{
    m_quiet.kill();
    m_quiet.waitForFinished();
    // The source goes first because it is built on the sink's monitor. With no input there, the
    // empty index gives false without running pactl.
    const bool removed = !m_source.isEmpty() && pactl({QStringLiteral("unload-module"), m_source})
        && pactl({QStringLiteral("unload-module"), m_sink});
    m_source.clear();
    m_sink.clear();
    return removed;
}

// One file at a time: wait for the last one with waitFed() before feeding the next.
void AudioServer::feed(const QString &wav)
{
    m_player.start(QStringLiteral("paplay"), {QStringLiteral("--server=unix:") + m_socket,
                                              QStringLiteral("--latency-msec=20"), QStringLiteral("--device=feed"), wav});
}

bool AudioServer::waitFed(int milliseconds)
{
    // waitForFinished() returns false for a process that has already ended, so the state is asked
    // first. A timeout leaves the player running.
    if (m_player.state() != QProcess::NotRunning && !m_player.waitForFinished(milliseconds))
        return false;
    return m_player.exitStatus() == QProcess::NormalExit && m_player.exitCode() == 0;
}

} // namespace support
