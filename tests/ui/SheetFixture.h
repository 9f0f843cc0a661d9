#pragma once

// What the sheet tests share: a Desk over a temporary library, with dialogs that are never
// asked and a player that plays nothing.

#include "desk/Desk.h"
#include "library/RecordingStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace sheets {

class NoDialogs final : public Dialogs
{
public:
    QStringList chooseAudioFiles(const QString &) override { return {}; }
    bool ask(const QString &, const QString &, const QString &, const QString &) override { return false; }
    std::optional<QString> chooseSaveLocation(const QString &, const QString &) override { return std::nullopt; }
    void setClipboardText(const QString &) override {}
};

class SilentPlayer final : public AudioPlayer
{
public:
    double duration() const override { return 1; }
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

/// One second of a 440 Hz tone as a 16 kHz mono 16-bit WAV.
inline QByteArray tone()
{
    const int rate = 16000;
    QByteArray bytes(44, '\0');
    char *h = bytes.data();
    const quint32 data = quint32(rate * 2);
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
    for (int i = 0; i < rate; ++i) {
        char little[2];
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * 440 * i / rate)), little);
        bytes.append(little, 2);
    }
    return bytes;
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// A Desk over a fresh storage root; preferences go to the same temporary folder.
struct World
{
    QTemporaryDir dir;
    NoDialogs dialogs;
    std::unique_ptr<Desk> desk;

    World()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        const Locations locations{dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("share")),
                                  dir.filePath(QStringLiteral("data/Norva服务版"))};
        QDir().mkpath(locations.library());
        // A quiet engine, so the background report of a reloaded day never turns into an error.
        QDir().mkpath(locations.executableFolder);
        QFile::link(QStandardPaths::findExecutable(QStringLiteral("node")), locations.executableFolder + QStringLiteral("/node"));
        write(locations.resources + QStringLiteral("/native-agent.mjs"),
              "process.stdin.resume(); process.stdin.on('end', () => process.stdout.write('{\"groups\":[]}'));");
        desk = std::make_unique<Desk>(
            dialogs, [](const QString &file) -> std::unique_ptr<AudioPlayer> {
                if (!QFileInfo(file).isFile())
                    throw std::runtime_error("no audio");
                return std::make_unique<SilentPlayer>();
            },
            locations);
    }

    /// Writes a recording's folder with its record and a short working copy.
    void put(const Recording &recording) const
    {
        const QString folder = desk->library() + QLatin1Char('/') + recording.id;
        QDir().mkpath(folder);
        RecordingStore::save(recording, desk->library());
        write(folder + QStringLiteral("/audio.wav"), tone());
    }
};

} // namespace sheets
