#include "app/cli/Context.h"

#include "app/cli/HeadlessDialogs.h"
#include "app/cli/Output.h"
#include "desk/Desk.h"
#include "library/Locations.h"
#include "library/RecordingStore.h"

#include <QCoroSignal>

#include <algorithm>

namespace cli {

namespace {

// Commands never play: a player that opens nothing keeps the Desk quiet about audio.
class SilentPlayer final : public AudioPlayer
{
public:
    double duration() const override { return 0; }
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    void setRate(float) override {}
    bool play() override { return false; }
    void pause() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
};

std::unique_ptr<AudioPlayer> openSilently(const QString &)
{
    return std::make_unique<SilentPlayer>();
}

} // namespace

Context::Context(QStringList arguments)
    : m_arguments(std::move(arguments))
    , m_dialogs(std::make_unique<HeadlessDialogs>())
    , m_desk(std::make_unique<Desk>(*m_dialogs, &openSilently))
{
    QObject::connect(m_desk.get(), &Desk::excerptSettled, m_desk.get(), [this] { ++m_settled; });
    QObject::connect(m_desk.get(), &Desk::busyChanged, m_desk.get(), [this] {
        if (!m_desk->busy().isEmpty())
            err(m_desk->busy());
    });
}

Context::~Context() = default;

void Context::setOptions(CommandOptions options)
{
    m_options = std::move(options);
}

QList<Recording> Context::loadLibrary()
{
    QStringList skipped;
    QList<Recording> recordings = RecordingStore::load(Locations::standard().library(), &skipped);
    // Told once on stderr; the command goes on with the records that could be read.
    if (!skipped.isEmpty() && !m_toldSkipped) {
        err(RecordingStore::skippedMessage(skipped));
        m_toldSkipped = true;
    }
    m_desk->setSkipped(skipped);
    return recordings;
}

bool Context::reportError()
{
    const std::optional<QString> error = m_desk->error();
    if (!error)
        return false;
    err(*error);
    m_desk->setError(std::nullopt);
    return true;
}

bool Context::excerptPending() const
{
    const QList<Recording> span = m_desk->span();
    const bool transcribed = std::ranges::any_of(span, [](const Recording &r) { return !r.segments.isEmpty(); });
    return transcribed && !m_desk->reports().contains(m_desk->templateName());
}

// Every reload of a day with transcripts starts its excerpt report in the background.
// Waiting for it keeps the engine from running on after the command has ended.
QCoro::Task<> Context::settle(int before)
{
    while (m_settled == before && excerptPending()) {
        auto settled = qCoro(m_desk.get(), &Desk::excerptSettled);
        co_await settled;
    }
}

std::optional<Recording> findRecording(const QList<Recording> &recordings, const QString &id)
{
    const auto found = std::ranges::find(recordings, id, &Recording::id);
    if (found == recordings.end())
        return std::nullopt;
    return *found;
}

} // namespace cli
