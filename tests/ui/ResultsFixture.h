#pragma once

// What the results pane tests share: a Desk over a temporary installation (bin/node, the
// engine script, a storage root) with recordings written into its library, fake dialogs
// and a player that plays nothing.

#include "desk/Desk.h"
#include "library/RecordingStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>
#include <stdexcept>

namespace results {

class FakeDialogs final : public Dialogs
{
public:
    QStringList clipboard;
    QStringList saves;

    QStringList chooseAudioFiles(const QString &) override
    {
        ++chosen;
        return {};
    }
    bool ask(const QString &, const QString &, const QString &, const QString &) override { return false; }
    std::optional<QString> chooseSaveLocation(const QString &suggestedName, const QString &) override
    {
        saves.append(suggestedName);
        return std::nullopt;
    }
    void setClipboardText(const QString &text) override { clipboard.append(text); }

    int chosen = 0;
};

/// Keeps a position and nothing else.
class QuietPlayer final : public AudioPlayer
{
public:
    double duration() const override { return 600; }
    double currentTime() const override { return m_time; }
    void setCurrentTime(double seconds) override { m_time = seconds; }
    void setRate(float) override {}
    bool play() override { return false; }
    void pause() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }

private:
    double m_time = 0;
};

inline AudioPlayerFactory quietPlayers()
{
    return [](const QString &file) -> std::unique_ptr<AudioPlayer> {
        if (!QFileInfo(file).isFile())
            throw std::runtime_error("no audio");
        return std::make_unique<QuietPlayer>();
    };
}

/// A tenth of a second of silence as a 16 kHz mono 16-bit WAV.
inline QByteArray silence()
{
    const quint32 data = 1600 * 2;
    QByteArray bytes(44 + int(data), '\0');
    char *h = bytes.data();
    memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(36 + data, h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(1, h + 22);
    qToLittleEndian<quint32>(16000, h + 24);
    qToLittleEndian<quint32>(32000, h + 28);
    qToLittleEndian<quint16>(2, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(data, h + 40);
    return bytes;
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// The engine the tests run. It logs each request to <root>/requests.log and answers from
/// <root>/plan.json: the page under "<action>:<template>" for a report or "<action>:ask"
/// for a question; without one, a page quoting each recording's first line (with a credit
/// on the smart path).
inline const QByteArray engineScript = R"(
import fs from 'node:fs';
const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
const root = process.argv[2];
fs.appendFileSync(root + '/requests.log', JSON.stringify(request) + '\n');
let plan = {};
try { plan = JSON.parse(fs.readFileSync(root + '/plan.json', 'utf8')); } catch {}
let page = plan[request.action + ':' + (request.template ?? 'ask')];
if (!page) {
    const items = request.records.filter(r => r.segments.length > 0)
        .map(r => ({id: r.id, start: r.segments[0].start, text: r.segments[0].text}));
    page = request.question !== undefined ? {summary: '答：' + request.question, items}
                                          : {groups: [{heading: '要点', items}]};
    if (request.action === 'smart') page.credit = {remaining: 0, limit: 0, remote: false};
}
process.stdout.write(JSON.stringify(page));
)";

/// A temporary installation and storage root; the preference store is pointed into it
/// before anything reads it.
struct Install
{
    QTemporaryDir dir;
    Locations locations;

    Install()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        locations = {dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("share")),
                     dir.filePath(QStringLiteral("data/Norva服务版"))};
        QDir().mkpath(locations.executableFolder);
        QDir().mkpath(locations.root);
        QFile::link(QStringLiteral(NORVA_NODE), locations.executableFolder + QStringLiteral("/node"));
        write(locations.resources + QStringLiteral("/native-agent.mjs"), engineScript);
    }

    QString library() const { return locations.library(); }

    Recording put(const QString &id, const QString &date, const QString &time, QList<Segment> segments = {},
                  const QString &title = QString())
    {
        Recording r;
        r.id = id;
        r.title = title.isEmpty() ? QStringLiteral("录音") + id : title;
        r.date = date;
        r.time = time;
        r.source = QStringLiteral("录音卡");
        r.duration = 600;
        r.segments = std::move(segments);
        r.method = r.segments.isEmpty() ? QString() : QStringLiteral("导入转写");
        r.imported = date + QStringLiteral("T") + time + QStringLiteral(":00Z");
        QDir().mkpath(library() + QLatin1Char('/') + id);
        RecordingStore::save(r, library());
        write(library() + QLatin1Char('/') + id + QStringLiteral("/audio.wav"), silence());
        return r;
    }

    /// Pages the engine answers with, by "<action>:<template or ask>".
    void plan(const QJsonObject &plan) const
    {
        write(locations.root + QStringLiteral("/plan.json"), QJsonDocument(plan).toJson());
    }

    /// A model file that counts as installed, so smart requests go to the engine as "smart".
    ServiceModel installModel() const
    {
        ServiceModel model;
        model.source = QUrl(QStringLiteral("https://models.example/m.gguf"));
        model.path = QStringLiteral("models/m.gguf");
        model.bytes = 4;
        model.sha256 = QString(64, QLatin1Char('0'));
        write(model.file(locations.root), "gguf");
        return model;
    }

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

inline QJsonObject quote(const QString &id, double start, const QString &text)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("start"), start}, {QStringLiteral("text"), text}};
}

} // namespace results
