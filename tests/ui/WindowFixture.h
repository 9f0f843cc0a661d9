#pragma once

// What the window tests share: storage and preferences in a temporary home (set before
// anything reads them), recordings made by ffmpeg and brought in by the real import code,
// and a Desk whose dialogs are never asked.

#include "support/Fixtures.h"

#include "desk/Desk.h"
#include "playback/WavPlayer.h"
#include "library/store/RecordingStore.h"

#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace window {

/// Points XDG_DATA_HOME and XDG_CONFIG_HOME into a fresh folder; call first thing in main.
inline QTemporaryDir &home()
{
    static QTemporaryDir dir;
    static const bool set = [] {
        support::isolatePreferences(dir);
        return true;
    }();
    Q_UNUSED(set)
    return dir;
}

/// An audio file made by ffmpeg: a voice-like tone whose loudness rises and falls.
inline QString makeAudio(const QString &folder, const QString &name, double seconds)
{
    const QString path = QDir(folder).filePath(name);
    const QString expression = QStringLiteral(
        "0.8*sin(2*PI*190*t)*sin(2*PI*0.9*t)*sin(2*PI*0.9*t)*(0.3+0.7*abs(sin(2*PI*0.045*t)))*(0.6+0.4*sin(2*PI*3.1*t))");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("aevalsrc=%1:s=22050:d=%2").arg(expression).arg(seconds), path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        throw std::runtime_error("ffmpeg could not make " + path.toStdString());
    return path;
}

/// A stand-in engine: answers every report request with the page in <root>/page.json.
inline const QByteArray engineScript = R"(
import fs from 'node:fs';
const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
process.stdout.write(fs.readFileSync(process.argv[2] + '/page.json', 'utf8'));
)";

// Plays at once and moves on by a tenth of a second each time the position is read.
class RunningPlayer final : public AudioPlayer
{
public:
    double duration() const override { return 60; }
    double currentTime() const override { return m_playing ? (m_time += 0.1) : m_time; }
    void setCurrentTime(double seconds) override { m_time = seconds; }
    void setRate(float) override {}
    bool play() override { return m_playing = true; }
    void pause() override { m_playing = false; }
    void stop() override { m_playing = false; }
    bool isPlaying() const override { return m_playing; }

private:
    mutable double m_time = 0;
    bool m_playing = false;
};

/// Everything a window test needs: a storage root in the temporary home, an installation
/// whose engine answers with a page the test chooses, and a Desk on them.
struct Library
{
    explicit Library(AudioPlayerFactory players = WavPlayer::factory())
    {
        locations = support::installAt(QDir(home().path()).filePath(QStringLiteral("install-%1").arg(++count())),
                                       engineScript);
        QDir().mkpath(locations.library());
        setPage(QByteArrayLiteral("{\"groups\":[]}"));
        desk = std::make_unique<Desk>(dialogs, std::move(players), locations, preferences.preferences, clock);
    }

    support::TemporaryPreferences preferences;
    support::SetClock clock;

    /// The page the engine answers with from now on.
    void setPage(const QByteArray &json)
    {
        QFile page(locations.root + QStringLiteral("/page.json"));
        if (page.open(QIODevice::WriteOnly))
            page.write(json);
    }

    static int &count()
    {
        static int n = 0;
        return n;
    }

    /// Imports a fresh audio file through the store; then the Desk reloads.
    Recording add(const QString &title, const QString &date, const QString &time, const QString &source,
                  double seconds, const QString &extension = QStringLiteral("m4a"))
    {
        const QString file = makeAudio(sources.path(), QStringLiteral("%1.%2").arg(++files).arg(extension), seconds);
        return RecordingStore::add(file, locations.library(), title, date, time, source, clock.now());
    }

    void save(const Recording &recording) { RecordingStore::save(recording, locations.library()); }

    support::FakeDialogs dialogs;
    Locations locations;
    QTemporaryDir sources;
    std::unique_ptr<Desk> desk;
    int files = 0;
};

} // namespace window

/// A test main that points the storage and preferences into the temporary home before
/// the application or the Desk reads them.
#define NORVA_WINDOW_TEST_MAIN(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        window::home(); \
        QApplication application(argc, argv); \
        QApplication::setOrganizationName(QStringLiteral("Norva")); \
        QApplication::setApplicationName(QStringLiteral("Norva")); \
        Theme::apply(); \
        TestObject test; \
        return QTest::qExec(&test, argc, argv); \
    }
