#pragma once

// What the Desk tests share: fake dialogs, a fake player, and a temporary installation
// (bin/node, share/native-agent.mjs, a storage root) with recordings written into it.

#include "desk/Desk.h"
#include "library/RecordingStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <stdexcept>

namespace fixture {

/// Answers every dialog as told and remembers what was asked.
class FakeDialogs final : public Dialogs
{
public:
    QStringList files;
    QStringList confirmTexts;

    bool consent = false;
    QList<QStringList> questions; // message, informative text, first, second

    std::optional<QString> saveTo;
    QStringList suggestedNames;
    QStringList filters;

    QStringList clipboard;

    QStringList chooseAudioFiles(const QString &confirmText) override
    {
        confirmTexts.append(confirmText);
        return files;
    }
    bool ask(const QString &message, const QString &informativeText, const QString &first,
             const QString &second) override
    {
        questions.append({message, informativeText, first, second});
        return consent;
    }
    std::optional<QString> chooseSaveLocation(const QString &suggestedName, const QString &filter) override
    {
        suggestedNames.append(suggestedName);
        filters.append(filter);
        return saveTo;
    }
    void setClipboardText(const QString &text) override { clipboard.append(text); }
};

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

/// A canonical 16 kHz mono 16-bit WAV of the given samples.
inline QByteArray wav(const QList<qint16> &samples, int rate = 16000)
{
    QByteArray bytes(44, '\0');
    char *h = bytes.data();
    const quint32 data = quint32(samples.size() * 2);
    memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(36 + data, h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(1, h + 22);
    qToLittleEndian<quint32>(quint32(rate), h + 24);
    qToLittleEndian<quint32>(quint32(rate * 2), h + 28);
    qToLittleEndian<quint16>(2, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(data, h + 40);
    for (qint16 sample : samples) {
        char little[2];
        qToLittleEndian<qint16>(sample, little);
        bytes.append(little, 2);
    }
    return bytes;
}

/// A tone of the given length, loud enough to be more than silence.
inline QByteArray tone(double seconds, int rate = 16000)
{
    QList<qint16> samples;
    const int n = int(seconds * rate);
    for (int i = 0; i < n; ++i)
        samples.append(qint16(8000 * std::sin(2 * M_PI * 440 * i / rate)));
    return wav(samples, rate);
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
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

/// A temporary installation and storage root.
struct Install
{
    QTemporaryDir dir;
    Locations locations;

    Install()
    {
        locations = {dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("share")),
                     dir.filePath(QStringLiteral("data/Norva服务版"))};
        QDir().mkpath(locations.executableFolder);
        QDir().mkpath(locations.root);
        QFile::link(QStringLiteral(NORVA_NODE), locations.executableFolder + QStringLiteral("/node"));
        write(locations.resources + QStringLiteral("/native-agent.mjs"), engineScript);
    }

    QString library() const { return locations.library(); }
    QString audio(const QString &id) const { return library() + QLatin1Char('/') + id + QStringLiteral("/audio.wav"); }

    /// Writes a recording's folder: record.json and, unless told not to, a short audio.wav.
    Recording put(const QString &id, const QString &date, const QString &time, QList<Segment> segments = {},
                  bool withAudio = true)
    {
        Recording r;
        r.id = id;
        r.title = QStringLiteral("录音") + id;
        r.date = date;
        r.time = time;
        r.source = QStringLiteral("录音卡");
        r.duration = 30;
        r.segments = std::move(segments);
        r.method = r.segments.isEmpty() ? QString() : QStringLiteral("导入转写");
        r.imported = date + QStringLiteral("T") + time + QStringLiteral(":00Z");
        QDir().mkpath(library() + QLatin1Char('/') + id);
        RecordingStore::save(r, library());
        if (withAudio)
            write(audio(id), tone(0.1));
        return r;
    }

    void plan(const QJsonObject &plan) const
    {
        write(locations.root + QStringLiteral("/plan.json"), QJsonDocument(plan).toJson());
    }
    void openGate() const { write(locations.root + QStringLiteral("/gate"), "open"); }
    void openGate(int request) const { write(locations.root + QStringLiteral("/gate-%1").arg(request), "open"); }

    /// The requests the engine has been sent, oldest first.
    QList<QJsonObject> requests() const
    {
        QFile file(locations.root + QStringLiteral("/requests.log"));
        QList<QJsonObject> list;
        if (!file.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        }
        return list;
    }
};

inline QList<Segment> lines(std::initializer_list<std::pair<double, const char *>> list)
{
    QList<Segment> segments;
    for (const auto &[start, text] : list)
        segments.append({start, QString::fromUtf8(text)});
    return segments;
}

/// Points the preference store at a fresh folder; call before anything reads it.
inline void isolatePreferences(const QTemporaryDir &dir)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("share"))));
}

inline QVariant mineDay()
{
    return QSettings(QStringLiteral("Norva"), QStringLiteral("Norva")).value(QStringLiteral("mineDay"));
}

inline void setMineDay(const std::optional<QString> &day)
{
    QSettings settings(QStringLiteral("Norva"), QStringLiteral("Norva"));
    if (day)
        settings.setValue(QStringLiteral("mineDay"), *day);
    else
        settings.remove(QStringLiteral("mineDay"));
}

} // namespace fixture
