#pragma once

// What the Desk tests share beyond the common support: a player that keeps time like the
// real one, the scripted engine, and recordings written into a temporary installation.

#include "support/Fixtures.h"

#include "desk/Desk.h"
#include "library/store/RecordingStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCryptographicHash>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <cmath>
#include <stdexcept>

namespace fixture {

using support::FakeDialogs;
using support::isolatePreferences;
using support::lines;
using support::tone;
using support::wav;
using support::write;

class FakePlayer;

/// What the fake players share with the test.
struct Players
{
    double duration = 30;
    bool canPlay = true;
    QStringList opened;
    FakePlayer *current = nullptr;
};

/// Plays nothing; keeps its position on a 16 kHz frame grid like the real one, so a
/// position read back can differ from the one set.
class FakePlayer final : public AudioPlayer
{
public:
    FakePlayer(Players &shared)
        : m_shared(shared)
    {
        m_shared.current = this;
    }
    ~FakePlayer() override
    {
        if (m_shared.current == this)
            m_shared.current = nullptr;
    }

    double duration() const override { return m_shared.duration; }
    double currentTime() const override { return m_time; }
    void setCurrentTime(double seconds) override { m_time = std::floor(seconds * 16000) / 16000; }
    void setRate(float rate) override { this->rate = rate; }
    bool play() override
    {
        ++plays;
        m_playing = m_shared.canPlay;
        return m_playing;
    }
    void pause() override { m_playing = false; }
    void stop() override
    {
        m_playing = false;
        stopped = true;
    }
    bool isPlaying() const override { return m_playing; }

    /// As if time passed while playing.
    void advance(double seconds) { m_time += seconds; }
    /// As if the audio ran out: the player stops by itself, its last position read a
    /// little short of the end (the sink's last buffer).
    void runOut()
    {
        m_playing = false;
        m_time = m_shared.duration - 0.05;
    }

    float rate = 0;
    int plays = 0;
    bool stopped = false;

private:
    Players &m_shared;
    double m_time = 0;
    bool m_playing = false;
};

inline AudioPlayerFactory factory(Players &players)
{
    return [&players](const QString &file) -> std::unique_ptr<AudioPlayer> {
        if (!QFileInfo(file).isFile())
            throw std::runtime_error("no audio");
        players.opened.append(file);
        return std::make_unique<FakePlayer>(players);
    };
}

/// The engine every test starts with. It logs each request to <root>/requests.log and
/// answers from <root>/plan.json: plan[action] is the page to write (else a default page
/// quoting each recording's first line), plan.exit an exit status, and when plan.hold
/// names the action, the answer waits until <root>/gate exists (all requests) or
/// <root>/gate-<n> (the n-th request, counted from 1).
inline const QByteArray engineScript = R"(
import fs from 'node:fs';
const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
const root = process.argv[2];
fs.appendFileSync(root + '/requests.log', JSON.stringify(request) + '\n');
let plan = {};
try { plan = JSON.parse(fs.readFileSync(root + '/plan.json', 'utf8')); } catch {}
const number = fs.readFileSync(root + '/requests.log', 'utf8').split('\n').filter(Boolean).length;
const open = () => fs.existsSync(root + '/gate') || fs.existsSync(root + '/gate-' + number);
// A test that fails before it opens the gate must not leave the engine waiting for ever.
const deadline = Date.now() + 20000;
if (plan.hold === request.action)
    while (!open() && Date.now() < deadline) await new Promise(done => setTimeout(done, 10));
if (plan.exit) process.exit(plan.exit);
let page = plan[request.action];
if (!page) {
    const items = request.records.filter(r => r.segments.length > 0)
        .map(r => ({id: r.id, start: r.segments[0].start, text: r.segments[0].text}));
    page = request.question !== undefined ? {summary: '答：' + request.question, items}
                                          : {summary: request.template, groups: [{heading: '要点', items}]};
    if (request.action === 'smart') page.credit = {remaining: 0, limit: 0, remote: false};
}
process.stdout.write(JSON.stringify(page));
)";

/// A temporary installation running the engine above, with a storage root.
struct Install : support::Install
{
    Install()
        : support::Install(engineScript)
    {
    }

    QString audio(const QString &id) const { return library() + QLatin1Char('/') + id + QStringLiteral("/audio.wav"); }

    /// Writes a recording's folder: record.json and, unless told not to, a short audio.wav.
    Recording put(const QString &id, const QString &date, const QString &time, QList<Segment> segments = {},
                  bool withAudio = true)
    {
        const Recording r = support::recording(id, date, time, 30, std::move(segments));
        support::store(r, library(), withAudio ? tone(0.1) : QByteArray());
        return r;
    }

    void openGate() const { write(locations.root + QStringLiteral("/gate"), "open"); }
    void openGate(int request) const { write(locations.root + QStringLiteral("/gate-%1").arg(request), "open"); }
};

/// A Desk on a temporary installation, with an analysis model of four bytes ("GGUF", once
/// installModel() wrote it) whose download address nobody listens on.
struct AnalysisWorld
{
    static constexpr int engineWait = 30000;

    Install install;
    FakeDialogs dialogs;
    Players players;
    Desk desk{dialogs, factory(players), install.locations, install.preferences, install.clock};
    QSignalSpy settled{&desk, &Desk::excerptSettled};

    AnalysisWorld()
    {
        ServiceModel model;
        model.source = QUrl(QStringLiteral("http://127.0.0.1:%1/Qwen3-0.6B-Q8_0.gguf").arg(closedPort()));
        model.path = QStringLiteral("models/test.gguf");
        model.bytes = 4;
        // What installModel() writes, so that a fallback's damage check finds it sound.
        model.sha256 = QString::fromLatin1(QCryptographicHash::hash("GGUF", QCryptographicHash::Sha256).toHex());
        desk.models().setAnalysisModel(model);
    }

    static quint16 closedPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return server.serverPort(); // closed again when server goes
    }

    void installModel() const { write(install.locations.root + QStringLiteral("/models/test.gguf"), "GGUF"); }

    bool waitSettled(int count) { return QTest::qWaitFor([&] { return settled.count() >= count; }, engineWait); }
};

/// A page's summary, or "(none)".
inline QString summaryOf(const std::optional<ResultPage> &page)
{
    return page && page->summary ? *page->summary : QStringLiteral("(none)");
}

inline QVariant mineDay(const Install &install)
{
    return install.settings.value(QStringLiteral("mineDay"));
}

inline void setMineDay(Install &install, const std::optional<QString> &day)
{
    if (day)
        install.settings.setValue(QStringLiteral("mineDay"), *day);
    else
        install.settings.remove(QStringLiteral("mineDay"));
}

} // namespace fixture
