/*
 * Supplies the fakes and builders that tests share: dialogs that answer from preset fields and log
 * what they were asked, WAV bytes made in memory, install folders around a given engine script,
 * stored recordings and a small tmpfs disk. Much of it talks through files: Install writes
 * plan.json and reads requests.log in its root folder, while the speech script logs process ids
 * one per line, the form that pidsIn() reads.
 */
#include "Fixtures.h"

#include "library/store/RecordingStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtEndian>

#include <cmath>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace support {

QStringList FakeDialogs::chooseAudioFiles(const QString &confirmText)
{
    confirmTexts.append(confirmText);
    return files;
}

bool FakeDialogs::ask(const QString &message, const QString &informativeText, const QString &first,
                      const QString &second)
{
    questions.append({message, informativeText, first, second});
    return consent;
}

int FakeDialogs::choose(const QString &message, const QString &informativeText, const QStringList &buttons)
{
    questions.append(QStringList{message, informativeText} + buttons);
    // A set choice wins. Otherwise consent picks the first button and refusal the last, so of
    // three buttons the answer is 0 or 2.
    if (choice)
        return *choice;
    return consent ? 0 : int(buttons.size()) - 1;
}

std::optional<QString> FakeDialogs::chooseExisting(const QString &title, const QString &)
{
    existingTitles.append(title);
    return existing;
}

std::optional<QString> FakeDialogs::chooseSaveLocation(const QString &title, const QString &suggestedName,
                                                       const QString &filter)
{
    saveTitles.append(title);
    suggestedNames.append(suggestedName);
    filters.append(filter);
    return saveTo;
}

void FakeDialogs::setClipboardText(const QString &text)
{
    clipboard.append(text);
}

// The file is only checked for being there, not read, so each player gets the same duration
// whatever the audio holds. A missing file throws.
AudioPlayerFactory silentPlayers(double duration)
{
    return [duration](const QString &file) -> std::unique_ptr<AudioPlayer> {
        if (!QFileInfo(file).isFile())
            throw std::runtime_error("no audio");
        return std::make_unique<SilentPlayer>(duration);
    };
}

// Returns an empty string on success, else what went wrong. The channels are merged so that
// readAll() also holds the messages from standard error, and -y keeps ffmpeg from asking before it
// overwrites a file.
QString ffmpeg(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-y")}
                      + arguments);
    if (!process.waitForFinished(120000))
        return QStringLiteral("ffmpeg did not finish: ") + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAll());
    return {};
}

// Builds a 16-bit PCM file: a 44-byte header, then the samples in little-endian order. With more
// than one channel the samples must come interleaved. One second of mono at 16000 gives data =
// 32000, a byte rate of 32000 and a block size of 2.
QByteArray wav(const QList<qint16> &samples, int rate, int channels)
{
    QByteArray bytes(44, '\0');
    char *h = bytes.data();
    const quint32 data = quint32(samples.size() * 2);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 + data - 8 = 36 + data.
    qToLittleEndian<quint32>(36 + data, h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(quint16(channels), h + 22);
    qToLittleEndian<quint32>(quint32(rate), h + 24);
    qToLittleEndian<quint32>(quint32(rate * channels * 2), h + 28);
    qToLittleEndian<quint16>(quint16(channels * 2), h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(data, h + 40);
    for (qint16 sample : samples) {
        char little[2];
        qToLittleEndian<qint16>(sample, little);
        bytes.append(little, 2);
    }
    return bytes;
}

QByteArray tone(double seconds, int rate)
{
    QList<qint16> samples;
    // The fraction is dropped: 0.5 seconds at 16000 gives 8000 samples of a 440 Hz sine, peaking
    // at about a quarter of full scale.
    const int n = int(seconds * rate);
    for (int i = 0; i < n; ++i)
        samples.append(qint16(8000 * std::sin(2 * M_PI * 440 * i / rate)));
    return wav(samples, rate);
}

// Makes the parent folders and replaces an existing file. False when the file can't be opened or
// takes fewer bytes than given.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Call it before the code under test first looks up its folders, and keep dir alive as long as
// they are used.
void isolatePreferences(const QTemporaryDir &dir)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
}

// A Node script that "recognises" speech from sample values. Each stretch of equal non-zero
// samples is one sentence, numbered by value / 1000, and zeros are silence. Samples of 2000 from
// index 8000 to 24000 give sentence 2 with start 0.5 and duration 1. Number 9 exits with code 1
// before its sentence is printed; other numbers from 3 up first wait, for at most 60 seconds,
// until a file named gate exists.
QByteArray runsSpeech()
{
    // The log and gate names are relative, so the working folder of the process decides where they
    // are. The loop from byte 12 walks the WAV chunks to "data", stepping over the pad byte after
    // an odd-sized one. NORVA_SPEECH_FROM is in seconds: 0.5 skips 8000 samples, and heard.log
    // gets the count of those left.
    return QByteArray(R"(
import fs from 'node:fs';
fs.appendFileSync('pids.log', process.pid + '\n');
const bytes = fs.readFileSync(process.argv[2]);
let at = 12;
let data = null;
while (at + 8 <= bytes.length) {
  const size = bytes.readUInt32LE(at + 4);
  if (bytes.toString('latin1', at, at + 4) === 'data') { data = bytes.subarray(at + 8, at + 8 + size); break; }
  at += 8 + size + (size % 2);
}
const samples = [];
for (let i = 0; i + 1 < data.length; i += 2) samples.push(data.readInt16LE(i));
// A run going on from where another stopped hears only what comes after that point.
const first = Math.round(Number(process.env.NORVA_SPEECH_FROM || 0) * 16000);
fs.appendFileSync('heard.log', (samples.length - first) + '\n');
const duration = samples.length / 16000;
const say = (object) => console.log(JSON.stringify(object));
const wait = async (file) => {
  const deadline = Date.now() + 60000;
  while (!fs.existsSync(file) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
};
say({progress: first / 16000, duration});
for (let i = first; i < samples.length;) {
  if (samples[i] === 0) { i++; continue; }
  let j = i;
  while (j < samples.length && samples[j] === samples[i]) j++;
  const n = samples[i] / 1000;
  if (n === 9) process.exit(1);
  if (n >= 3) await wait('gate');
  say({start: i / 16000, runs: [{text: `第${n}句。`, start: i / 16000, duration: (j - i) / 16000}]});
  say({progress: j / 16000, duration});
  i = j;
}
say({progress: duration, duration});
say({done: duration});
)");
}

// Size and hash both match the three bytes written, so the model passes as fully downloaded. The
// .invalid domain never resolves, so a download attempt can't reach a real host.
QList<ServiceModel> standInSpeechModel(const Locations &where)
{
    ServiceModel model;
    model.source = QUrl(QStringLiteral("https://example.invalid/speech.bin"));
    model.path = QStringLiteral("models/whisper-small/speech.bin");
    model.bytes = 3;
    model.sha256 = QString::fromLatin1(QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex());
    write(model.file(where.root), "abc");
    return {model};
}

Locations installAt(const QString &base, const QByteArray &engineScript)
{
    const QDir dir(base);
    Locations locations{dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("share")),
                        dir.filePath(QStringLiteral("data/Norva服务版"))};
    // QFile::link() makes no folders, so the one for node must exist first. The resources folder
    // needs no such step, since write() makes it.
    QDir().mkpath(locations.executableFolder);
    QDir().mkpath(locations.root);
    QFile::link(QStringLiteral(NORVA_NODE), locations.executableFolder + QStringLiteral("/node"));
    write(locations.resources + QStringLiteral("/native-agent.mjs"), engineScript);
    return locations;
}

// Both initialisers read dir, so the class must declare it ahead of them. Settings go to an ini
// file in that folder, away from the user's own.
Install::Install(const QByteArray &engineScript)
    : locations(installAt(dir.path(), engineScript))
    , settings(dir.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat)
{
}

void Install::plan(const QJsonObject &plan) const
{
    write(locations.root + QStringLiteral("/plan.json"), QJsonDocument(plan).toJson());
}

// A log that can't be opened gives an empty list, the same as no requests. Each non-empty line is
// parsed as one JSON object.
QList<QJsonObject> Install::requests() const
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

Recording recording(const QString &id, const QString &date, const QString &time, double duration,
                    QList<Segment> segments)
{
    Recording r;
    r.id = id;
    r.title = QStringLiteral("录音") + id;
    r.date = date;
    r.time = time;
    r.source = QStringLiteral("录音卡");
    r.duration = duration;
    r.segments = std::move(segments);
    // Asks r.segments, because the parameter has been moved from by now.
    r.method = r.segments.isEmpty() ? QString() : QStringLiteral("导入转写");
    // Seconds are added here, so time must be hours and minutes: 09:30 ends as T09:30:00Z.
    r.imported = date + QStringLiteral("T") + time + QStringLiteral(":00Z");
    return r;
}

// Leave audio empty to get a recording with no audio.wav beside it.
void store(const Recording &recording, const QString &library, const QByteArray &audio)
{
    const QString folder = library + QLatin1Char('/') + recording.id;
    QDir().mkpath(folder);
    RecordingStore::save(recording, library);
    if (!audio.isEmpty())
        write(folder + QStringLiteral("/audio.wav"), audio);
}

QList<Segment> lines(std::initializer_list<std::pair<double, const char *>> list)
{
    QList<Segment> segments;
    for (const auto &[start, text] : list)
        segments.append({start, QString::fromUtf8(text)});
    return segments;
}

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing and only tests for the process. A child that has exited but not
    // been waited for still counts.
    return ::kill(pid_t(pid), 0) == 0;
}

QList<qint64> pidsIn(const QString &log)
{
    QFile file(log);
    QList<qint64> pids;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                pids.append(line.toLongLong());
        }
    }
    return pids;
}

// Flattens segments to one line for comparing: start 1.5 with a text of a, newline, b becomes
// 1.500000|a⏎b.
QString rendered(const QList<Segment> &segments)
{
    QStringList out;
    for (const Segment &segment : segments)
        out.append(QString::number(segment.start, 'f', 6) + QLatin1Char('|')
                   + QString(segment.text).replace(QLatin1Char('\n'), QStringLiteral("⏎")));
    return out.join(QStringLiteral(" ; "));
}

SmallDisk::SmallDisk(qint64 bytes)
{
    // Mounting needs privileges the test may lack; m_mounted records whether it worked, and the
    // destructor unmounts only then.
    if (m_dir.isValid())
        m_mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                QStringLiteral("-o"), QStringLiteral("size=%1").arg(bytes),
                                                                QStringLiteral("norva-test"), m_dir.path()})
                    == 0;
}

// This body runs before m_dir is destroyed, so the mount is gone when the temporary folder is
// removed.
SmallDisk::~SmallDisk()
{
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {m_dir.path()});
}

// A remount changes only the access mode; the files on the disk stay.
bool SmallDisk::setReadOnly(bool readOnly)
{
    return QProcess::execute(QStringLiteral("mount"),
                             {QStringLiteral("-o"), readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"),
                              m_dir.path()})
        == 0;
}

// Fills the disk until a write falls short, then cuts the filler back so that the given number of
// pages is free again. Unbuffered, so a full disk shows at the write itself.
bool SmallDisk::fill(int pages)
{
    QFile filler(path(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(page, 'x');
    while (filler.write(block) == block.size()) {
    }
    // Rounds down to whole pages before giving some back. With a page of 4096, a filler of 40960
    // and pages = 2, it shrinks to 32768. The lower bound of 0 covers a filler smaller than what
    // is to be freed.
    return filler.resize(std::max<qint64>(0, filler.size() / page * page - pages * page));
}

} // namespace support
