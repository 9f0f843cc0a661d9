#pragma once

// Test support the suites share: dialogs that answer as told and remember what was asked,
// a player that plays nothing, small audio files, and a temporary installation whose
// engine is a script the test writes.

#include "desk/Desk.h"
#include "library/base/Locations.h"
#include "library/base/Preferences.h"
#include "library/models/ServiceModel.h"
#include "records/Clock.h"
#include "records/Recording.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace support {

/// Answers every dialog as told and remembers what was asked.
class FakeDialogs final : public Dialogs
{
public:
    QStringList files;
    QStringList confirmTexts;

    bool consent = false;
    QList<QStringList> questions; // message, informative text, then the buttons
    std::optional<int> choice;    ///< the button choose() answers; else the first with consent, the last without

    std::optional<QString> existing; ///< what chooseExisting() answers
    QStringList existingTitles;

    std::optional<QString> saveTo;
    QStringList saveTitles;
    QStringList suggestedNames;
    QStringList filters;

    QStringList clipboard;

    QStringList chooseAudioFiles(const QString &confirmText) override;
    bool ask(const QString &message, const QString &informativeText, const QString &first,
             const QString &second) override;
    int choose(const QString &message, const QString &informativeText, const QStringList &buttons) override;
    std::optional<QString> chooseExisting(const QString &title, const QString &filter) override;
    std::optional<QString> chooseSaveLocation(const QString &title, const QString &suggestedName,
                                              const QString &filter) override;
    void setClipboardText(const QString &text) override;

    /// How many dialogs were shown, of any kind (the clipboard is not one).
    int asked() const
    {
        return int(confirmTexts.size() + questions.size() + suggestedNames.size() + existingTitles.size());
    }
};

/// A clock that says what the test set and stays there until moved. It starts on a fixed
/// weekday morning, so that no test depends on the day it runs.
class SetClock final : public Clock
{
public:
    QDateTime moment{QDate(2026, 4, 2), QTime(10, 0)};

    QDateTime now() const override { return moment; }
};

/// Keeps a position and nothing else.
class SilentPlayer final : public AudioPlayer
{
public:
    explicit SilentPlayer(double duration)
        : m_duration(duration)
    {
    }

    double duration() const override { return m_duration; }
    double currentTime() const override { return m_time; }
    void setCurrentTime(double seconds) override { m_time = seconds; }
    void setRate(float) override {}
    bool play() override { return false; }
    void pause() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }

private:
    double m_duration;
    double m_time = 0;
};

/// Silent players of the given length, for files that exist; a missing file throws like
/// the real player.
AudioPlayerFactory silentPlayers(double duration);

/// A canonical 16-bit PCM WAV of the given interleaved samples.
QByteArray wav(const QList<qint16> &samples, int rate = 16000, int channels = 1);

/// Runs the ffmpeg command line (quiet, overwriting); its complaint, or an empty text on success.
QString ffmpeg(const QStringList &arguments);

/// A 440 Hz tone of the given length as a 16 kHz mono WAV, loud enough to be more than silence.
QByteArray tone(double seconds, int rate = 16000);

/// A recogniser script of the audio it is given: a sentence is a run of samples of one
/// value, which names it (1000 for "第1句。"...). It notes its process in pids.log and how
/// many samples it heard in heard.log, in its working folder (from NORVA_SPEECH_FROM on, as a
/// run going on from where another stopped); it says how far it is after each sentence, waits
/// (up to a minute) for the file "gate" there before the third and later ones, and fails on
/// the ninth.
QByteArray runsSpeech();

/// A stand-in for the standard speech model, installed under the storage root: one file of
/// three bytes in models/whisper-small/, enough for recognition to count as available.
QList<ServiceModel> standInSpeechModel(const Locations &where);

/// Writes the bytes, making the folders on the way.
bool write(const QString &path, const QByteArray &bytes);

/// Points XDG_CONFIG_HOME and XDG_DATA_HOME at <dir>/config and <dir>/data; call before
/// anything reads the preference store or the standard locations.
void isolatePreferences(const QTemporaryDir &dir);

/// Preferences in a file of their own, gone with the object.
struct TemporaryPreferences
{
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat};
    Preferences preferences{settings};
};

/// Lays out an installation under base: bin/ with a node link to the machine's node,
/// share/native-agent.mjs holding the engine script, and an empty storage root.
Locations installAt(const QString &base, const QByteArray &engineScript);

/// A temporary installation whose engine logs each request to <root>/requests.log and
/// reads its answers from <root>/plan.json (the script decides how).
struct Install
{
    QTemporaryDir dir;
    Locations locations;
    QSettings settings; ///< the preferences' own file in dir
    Preferences preferences{settings};
    SetClock clock;

    explicit Install(const QByteArray &engineScript);

    QString library() const { return locations.library(); }

    /// Writes <root>/plan.json for the engine script to answer from.
    void plan(const QJsonObject &plan) const;

    /// The requests the engine has been sent, oldest first.
    QList<QJsonObject> requests() const;
};

/// A recording as an import from the card leaves it: titled 录音<id>, marked as transcribed
/// by the import when it has lines.
Recording recording(const QString &id, const QString &date, const QString &time, double duration,
                    QList<Segment> segments = {});

/// Writes a recording's folder into the library: its record and, unless audio is empty,
/// that audio as the working copy.
void store(const Recording &recording, const QString &library, const QByteArray &audio);

/// Transcript lines from (start, UTF-8 text) pairs.
QList<Segment> lines(std::initializer_list<std::pair<double, const char *>> list);

/// Whether the process runs (or is a zombie not yet reaped).
bool alive(qint64 pid);

/// The process ids a test's recogniser wrote into the log, one a line, oldest first.
QList<qint64> pidsIn(const QString &log);

/// Transcript lines as one text that reads well in a failed QCOMPARE: each start to the
/// microsecond, finer than any time a transcript text holds, and its text with ⏎ for LF.
QString rendered(const QList<Segment> &segments);

/// A tmpfs of 64 KiB (or the size given) under a temporary folder, mounted while the object
/// lives; needs root (mounted() says whether it worked). For writes onto a full disk.
class SmallDisk
{
public:
    static constexpr qint64 page = 4096;

    explicit SmallDisk(qint64 bytes = 64 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    /// Fills the disk to the last page, then gives back `pages` of them.
    bool fill(int pages);
    /// Mounts it again read-only (or writable again), as a disk whose writes are refused
    /// even to root.
    bool setReadOnly(bool readOnly);

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace support
