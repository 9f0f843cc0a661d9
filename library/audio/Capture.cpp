#include "Capture.h"

#include "library/audio/WaveFile.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <time.h>

namespace {

constexpr int peakMilliseconds = 50;
// A jump of the boot clock over the monotonic one, which stops while the computer sleeps.
constexpr qint64 sleptMilliseconds = 3000;
// A live input sends something, silence included, many times a second; a stream just opened
// may take a while on a busy computer before its first.
constexpr qint64 stalledMilliseconds = 2000;
constexpr qint64 firstDataMilliseconds = 8000;

QAudioFormat workingFormat()
{
    QAudioFormat format;
    format.setSampleRate(Capture::sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

qint64 milliseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

qint64 sleptSoFar()
{
    return milliseconds(CLOCK_BOOTTIME) - milliseconds(CLOCK_MONOTONIC);
}

} // namespace

Capture::Capture(QObject *parent)
    : QObject(parent)
{
    m_checkpoint.setInterval(2000);
    connect(&m_checkpoint, &QTimer::timeout, this, &Capture::checkpoint);
    // Qt 6.4 signals no change of the inputs over PulseAudio, and a source that goes away
    // leaves its stream open and silent: both are looked for here.
    m_watch.setInterval(500);
    connect(&m_watch, &QTimer::timeout, this, &Capture::watch);
}

Capture::~Capture()
{
    stop();
}

QList<QAudioDevice> Capture::inputs()
{
    QList<QAudioDevice> all = QMediaDevices::audioInputs();
    std::stable_partition(all.begin(), all.end(), [](const QAudioDevice &d) { return d.isDefault(); });
    return all;
}

qint64 Capture::frames() const
{
    return m_wave ? m_wave->frames() : 0;
}

bool Capture::start(const QString &path, const QByteArray &device)
{
    if (m_state != State::Idle)
        return false;
    QAudioDevice chosen = QMediaDevices::defaultAudioInput();
    if (!device.isEmpty()) {
        const QList<QAudioDevice> all = QMediaDevices::audioInputs();
        const auto found = std::find_if(all.begin(), all.end(), [&](const QAudioDevice &d) { return d.id() == device; });
        chosen = found != all.end() ? *found : QAudioDevice();
    }
    if (chosen.isNull()) {
        m_problem = QStringLiteral("找不到录音设备。请接上麦克风，或在系统的声音设置里打开输入设备。");
        return false;
    }
    try {
        m_wave = std::make_unique<WaveWriter>(path, sampleRate, 1);
    } catch (const std::runtime_error &error) {
        m_problem = QString::fromStdString(error.what());
        return false;
    }
    if (!open(chosen)) {
        m_wave.reset();
        QFile::remove(path);
        return false;
    }
    m_problem.clear();
    m_checkpoint.start();
    m_sleepBasis = sleptSoFar();
    m_watch.start();
    setState(State::Recording);
    return true;
}

bool Capture::open(const QAudioDevice &device)
{
    const QAudioFormat format = workingFormat();
    if (!device.isFormatSupported(format)) {
        m_problem = QStringLiteral("录音设备「%1」不能以 16 kHz 单声道录音。").arg(device.description());
        return false;
    }
    m_source = new QAudioSource(device, format, this);
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError) {
        m_problem = QStringLiteral("无法打开录音设备「%1」。").arg(device.description());
        closeSource();
        return false;
    }
    m_device = device;
    connect(m_input, &QIODevice::readyRead, this, &Capture::take);
    connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError
            && m_state == State::Recording)
            lose(QStringLiteral("录音设备「%1」出错了，录音已暂停。点继续接着录。").arg(m_device.description()));
    });
    m_sincePeak.start();
    m_sinceData.start();
    m_flowing = false;
    return true;
}

void Capture::closeSource()
{
    if (!m_source)
        return;
    m_source->disconnect(this);
    if (m_input)
        m_input->disconnect(this);
    m_source->stop();
    // Qt 6.4's PulseAudio source can crash in its destructor shortly after a
    // stop (seen under load at the end of a recording). A stopped source holds
    // no stream, so it is kept for the life of the process instead.
    m_source->setParent(nullptr);
    m_source = nullptr;
    m_input = nullptr;
}

void Capture::take()
{
    if (!m_input || !m_wave)
        return;
    const QByteArray bytes = m_input->readAll();
    if (m_limit >= 0 && m_wave->frames() >= m_limit)
        return; // what comes after the limit, while it pauses
    // The source hands over whole samples of the format it was asked for.
    qint64 count = bytes.size() / 2;
    const bool limited = m_limit >= 0 && m_wave->frames() + count >= m_limit;
    if (limited)
        count = m_limit - m_wave->frames();
    if (count == 0 && !limited)
        return;
    m_sinceData.restart();
    m_flowing = true;
    const auto *samples = reinterpret_cast<const int16_t *>(bytes.constData());
    try {
        m_wave->write(samples, count);
    } catch (const std::runtime_error &error) {
        fail(QString::fromStdString(error.what()));
        return;
    }
    Q_EMIT written(samples, count);
    int loudest = 0;
    for (qint64 i = 0; i < count; ++i) {
        const int magnitude = std::abs(int(samples[i]));
        loudest = std::max(loudest, magnitude);
        m_tenthLoudest = std::max(m_tenthLoudest, magnitude);
        if (++m_tenthFrames == sampleRate / 10) {
            m_tenths.push_back(float(m_tenthLoudest) / 32768.0f);
            m_tenthLoudest = 0;
            m_tenthFrames = 0;
        }
    }
    m_peak = std::max(m_peak, float(loudest) / 32767.0f);
    if (m_sincePeak.elapsed() >= peakMilliseconds) {
        Q_EMIT levelChanged(m_peak);
        m_peak = 0;
        m_sincePeak.restart();
    }
    if (limited) {
        pause();
        Q_EMIT limitReached();
    }
}

void Capture::checkpoint()
{
    if (!m_wave || m_checkpointed == m_wave->frames())
        return;
    try {
        m_wave->checkpoint();
    } catch (const std::runtime_error &error) {
        fail(QString::fromStdString(error.what()));
        return;
    }
    m_checkpointed = m_wave->frames();
    Q_EMIT checkpointReached(m_checkpointed);
}

void Capture::pause()
{
    hold(false);
}

void Capture::hold(bool close)
{
    if (m_state != State::Recording)
        return;
    take();
    // A pause keeps its stream, corked, for the same input to go on; a lost one is let go.
    if (close)
        closeSource();
    else if (m_source)
        m_source->suspend();
    checkpoint();
    m_watch.stop();
    m_problem.clear();
    setState(State::Paused);
    Q_EMIT levelChanged(0);
}

void Capture::lose(const QString &message)
{
    hold(true);
    m_problem = message;
    Q_EMIT stateChanged(m_state); // the same state, now with its reason
}

void Capture::watch()
{
    if (m_state != State::Recording)
        return;
    const qint64 slept = sleptSoFar();
    const bool woke = slept - m_sleepBasis > sleptMilliseconds;
    m_sleepBasis = slept;
    if (woke) {
        lose(QStringLiteral("电脑休眠过，录音已暂停，休眠前的录音都在。点继续接着录。"));
        return;
    }
    const QList<QAudioDevice> now = QMediaDevices::audioInputs();
    // The audio server may move a stream to another input on its own; the user would not
    // know what is recorded then, so it waits for them.
    const bool gone = std::none_of(now.begin(), now.end(), [this](const QAudioDevice &d) { return d.id() == m_device.id(); });
    if (gone || m_sinceData.elapsed() > (m_flowing ? stalledMilliseconds : firstDataMilliseconds))
        lose(QStringLiteral("录音设备「%1」断开了，录音已暂停，断开前的录音都在。接好后点继续，或换一个设备继续。")
                 .arg(m_device.description()));
}

bool Capture::resume(const QByteArray &device)
{
    if (m_state != State::Paused)
        return false;
    if (m_source && (device.isEmpty() || device == m_device.id())) {
        m_source->resume();
        m_sinceData.restart();
        m_flowing = false;
        m_problem.clear();
        m_sleepBasis = sleptSoFar();
        m_watch.start();
        setState(State::Recording);
        return true;
    }
    closeSource();
    const QList<QAudioDevice> all = QMediaDevices::audioInputs();
    const QByteArray wanted = device.isEmpty() ? m_device.id() : device;
    auto found = std::find_if(all.begin(), all.end(), [&](const QAudioDevice &d) { return d.id() == wanted; });
    QAudioDevice chosen = found != all.end() ? *found : QMediaDevices::defaultAudioInput();
    if (chosen.isNull()) {
        m_problem = QStringLiteral("找不到录音设备。请接上麦克风，或在系统的声音设置里打开输入设备。");
        Q_EMIT stateChanged(m_state);
        return false;
    }
    if (!open(chosen)) {
        Q_EMIT stateChanged(m_state);
        return false;
    }
    m_problem.clear();
    m_sleepBasis = sleptSoFar();
    m_watch.start();
    setState(State::Recording);
    return true;
}

void Capture::stop()
{
    if (m_state == State::Idle || m_state == State::Stopped)
        return;
    take();
    end({});
}

void Capture::fail(const QString &message)
{
    end(message);
    Q_EMIT failed(message);
}

void Capture::end(const QString &why)
{
    closeSource();
    m_checkpoint.stop();
    m_watch.stop();
    // What is on the disk stays; its header says as much as it can.
    try {
        m_wave->finish();
        m_checkpointed = m_wave->frames();
    } catch (const std::runtime_error &error) {
        if (why.isEmpty())
            m_problem = QString::fromStdString(error.what());
    }
    if (!why.isEmpty())
        m_problem = why;
    setState(State::Stopped);
}

void Capture::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}
