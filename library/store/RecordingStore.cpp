#include "RecordingStore.h"

#include "library/base/AtomicFile.h"
#include "library/store/RecordFiles.h"
#include "library/base/RegularFile.h"
#include "library/base/SystemReason.h"
#include "library/base/Leftovers.h"

#include "library/audio/AudioConverter.h"
#include "library/audio/WaveFile.h"
#include "records/RecordingError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <span>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString recordName = QStringLiteral("record.json");
constexpr int maxPeaks = 400;

[[noreturn]] void fileFailure(const QString &what, const QString &path, const QString &reason)
{
    throw std::runtime_error(QStringLiteral("%1「%2」：%3").arg(what, path, reason).toStdString());
}

// Copies the user's file into the library, saying which side failed: a full disk is the
// library's problem, not the recording's.
// Returns what it copied, measured on the way: the bytes and their digest.
RecordingStore::Original copyInto(const QString &source, const QString &target, const QString &library)
{
    const auto cannotWrite = [&](int error) {
        throw std::runtime_error(QStringLiteral("无法把「%1」复制到「%2」：%3")
                                     .arg(QFileInfo(source).fileName(), library, systemReason(error))
                                     .toStdString());
    };
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        fileFailure(QStringLiteral("无法读取"), source, QStringLiteral("请检查文件是否存在、是否有读取权限。"));
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0)
        cannotWrite(errno);
    std::vector<char> buffer(1 << 20);
    int error = 0;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 bytes = 0;
    for (;;) {
        const qint64 got = input.read(buffer.data(), qint64(buffer.size()));
        if (got < 0) {
            ::close(out);
            fileFailure(QStringLiteral("无法读取"), source, QStringLiteral("读取中途出错。"));
        }
        if (got == 0)
            break;
        digest.addData(QByteArrayView(buffer.data(), got));
        bytes += got;
        error = AtomicFile::writeAll(out, buffer.data(), got);
        if (error != 0)
            break;
    }
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error != 0)
        cannotWrite(error);
    return {bytes, QString::fromLatin1(digest.result().toHex())};
}

// An id names a folder inside the library; anything else (empty, "..", a path) would
// point save or remove at the library itself or beyond it.
QString folderOf(const Recording &recording, const QString &library)
{
    const QString &id = recording.id;
    if (id.isEmpty() || id == QStringLiteral(".") || id == QStringLiteral("..")
        || id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')))
        throw RecordingError(QStringLiteral("录音的标识「%1」无效，请检查「%2」。").arg(id, recording.title));
    return library + QLatin1Char('/') + id;
}

// A recording folder that is a link leads out of the library: whatever it holds is not ours.
bool isLink(const QString &folder)
{
    struct stat info;
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

const QString linkedFolder = QStringLiteral("录音目录是一个链接，指向库外");

QByteArray readWhole(const QString &path)
{
    QFile file;
    QString reason;
    if (!RegularFile::open(file, path, &reason))
        fileFailure(QStringLiteral("无法读取"), path, reason);
    errno = 0;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fileFailure(QStringLiteral("无法读取"), path, systemReason(file));
    return bytes;
}

// The names in the folder, hidden ones left out. QDir cannot tell an unreadable folder
// from an empty one, so the listing goes through std::filesystem.
QStringList visibleEntries(const QString &folder)
{
    std::error_code error;
    std::filesystem::directory_iterator it(QFile::encodeName(folder).toStdString(), error);
    QStringList names;
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const QString name = QFile::decodeName(it->path().filename().c_str());
        if (!name.startsWith(QLatin1Char('.')))
            names.append(name);
    }
    if (error)
        fileFailure(QStringLiteral("无法列出"), folder, QString::fromStdString(error.message()));
    return names;
}

/// One value per window of ⌈N ÷ 400⌉ frames: the window's largest magnitude.
QList<int> peaksOf(WaveReader &wave)
{
    const qint64 frames = wave.frames();
    const qint64 window = qint64(std::ceil(double(frames) / maxPeaks));
    const int channels = wave.channels();
    std::vector<int16_t> block(size_t(window * channels));

    std::vector<float> maxima;
    maxima.reserve(maxPeaks);
    qint64 position = 0;
    while (position < frames) {
        const qint64 got = wave.read(block.data(), window);
        if (got == 0)
            break;
        int largest = 0;
        for (qint64 i = 0; i < got; ++i)
            largest = std::max(largest, std::abs(int(block[size_t(i * channels)])));
        maxima.push_back(float(largest) / 32768.0f);
        position += got;
    }
    return RecordingStore::peaksFrom(maxima);
}

// The length the audio itself has, for a record whose own was impossible; lines that
// would start after it go too.
void takeDurationFromAudio(Recording &recording, const QString &folder)
{
    const QString audio = folder + QStringLiteral("/audio.wav");
    try {
        if (!RegularFile::absentOrRegular(audio))
            throw RecordingError(QStringLiteral("不是普通文件"));
        const WaveReader wave(audio);
        recording.duration = double(wave.frames()) / wave.sampleRate();
    } catch (const std::exception &) {
        recording.notes.append(QStringLiteral("音频也无法读取，时长记为 0。"));
        return;
    }
    recording.notes.append(QStringLiteral("已改用音频本身的时长 %1。").arg(durationLabel(recording.duration)));
    const qsizetype before = recording.segments.size();
    recording.segments.removeIf([&recording](const Segment &segment) { return segment.start > recording.duration; });
    if (const qsizetype dropped = before - recording.segments.size(); dropped > 0)
        recording.notes.append(QStringLiteral("有 %1 句开始于录音结束之后，已略去。").arg(dropped));
}

} // namespace

const QStringList &RecordingStore::acceptedTypes()
{
    static const QStringList types{
        QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("aac"),
        QStringLiteral("flac"), QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("caf"),
    };
    return types;
}

QList<Recording> RecordingStore::load(const QString &library, QStringList *skipped)
{
    if (!QFileInfo(library).exists())
        return {};

    QList<Recording> recordings;
    for (const QString &name : visibleEntries(library)) {
        if (!QFileInfo::exists(library + QLatin1Char('/') + name + QLatin1Char('/') + recordName))
            continue;
        QString problem;
        if (std::optional<Recording> recording = read(library, name, &problem))
            recordings.append(std::move(*recording));
        else if (skipped)
            skipped->append(problem);
    }

    sort(recordings);
    return recordings;
}

void RecordingStore::sort(QList<Recording> &recordings)
{
    std::stable_sort(recordings.begin(), recordings.end(), [](const Recording &a, const Recording &b) {
        const QString aImported = a.imported.value_or(QString());
        const QString bImported = b.imported.value_or(QString());
        // The id last, so that every reader lists a day in one order.
        return std::tie(a.date, a.time, aImported, a.id) < std::tie(b.date, b.time, bImported, b.id);
    });
}

std::optional<Recording> RecordingStore::read(const QString &library, const QString &name, QString *problem)
{
    const QString folder = library + QLatin1Char('/') + name;
    // One damaged record must not hide the others; it is left as it is for the user.
    try {
        if (isLink(folder))
            throw RecordingError(linkedFolder);
        Recording recording = Recording::fromJsonBytes(readWhole(folder + QLatin1Char('/') + recordName));
        if (recording.id != name)
            throw RecordingError(QStringLiteral("记录中的标识「%1」与目录名不符").arg(recording.id));
        if (recording.durationLost)
            takeDurationFromAudio(recording, folder);
        return recording;
    } catch (const std::exception &failure) {
        if (problem)
            *problem = QStringLiteral("「%1」：%2").arg(folder, errorText(failure));
        return std::nullopt;
    }
}

QString RecordingStore::skippedMessage(const QStringList &skipped)
{
    if (skipped.isEmpty())
        return {};
    return QStringLiteral("有 %1 条录音的记录无法读取，已跳过，文件未作改动：\n").arg(skipped.size())
        + skipped.join(QLatin1Char('\n'));
}

QString RecordingStore::notedMessage(const QList<Recording> &recordings)
{
    QStringList lines;
    for (const Recording &recording : recordings) {
        if (!recording.notes.isEmpty())
            lines.append(QStringLiteral("「%1」（%2）：%3").arg(recording.title, recording.id, recording.notes.join(QString())));
    }
    if (lines.isEmpty())
        return {};
    return QStringLiteral("有 %1 条录音的记录有一部分无法读取，已略去这部分，录音照常显示，文件未作改动：\n").arg(lines.size())
        + lines.join(QLatin1Char('\n'));
}

void RecordingStore::save(const Recording &recording, const QString &library)
{
    const QString path = folderOf(recording, library) + QLatin1Char('/') + recordName;
    const QByteArray bytes = recording.toJsonBytes();
    // Readers see the old record or the new one, never a part of it; the folder must exist.
    // The new one is written in the library folder itself, where a later start finds it if
    // a kill cut the save short, without looking into every recording; and where a watch on
    // that folder sees a record change (see RecordFiles).
    const qint64 before = RecordFiles::folderSignature(library);
    AtomicFile::write(path, bytes, library);
    RecordFiles::noteChange(library, recording.id, before);
}

void RecordingStore::remove(const Recording &recording, const QString &library)
{
    const QString folder = folderOf(recording, library);
    if (isLink(folder))
        throw RecordingError(QStringLiteral("「%1」的%2（「%3」），为免删除库外的文件，没有移除。")
                                 .arg(recording.title, linkedFolder, folder));
    // remove_all never follows a link: one inside the folder goes, what it leads to stays.
    std::error_code error;
    const qint64 before = RecordFiles::folderSignature(library);
    std::filesystem::remove_all(QFile::encodeName(folder).toStdString(), error);
    RecordFiles::noteChange(library, recording.id, before);
    if (error)
        fileFailure(QStringLiteral("无法删除"), folder, systemReason(error.value()));
}

void RecordingStore::move(const Recording &recording, const QString &library, const QString &destination)
{
    const QString folder = folderOf(recording, library);
    if (isLink(folder))
        throw RecordingError(QStringLiteral("「%1」的%2（「%3」），为免删除库外的文件，没有移除。")
                                 .arg(recording.title, linkedFolder, folder));
    if (QFileInfo::exists(destination))
        fileFailure(QStringLiteral("无法移动"), destination, QStringLiteral("那里已经有同名的目录"));
    QDir().mkpath(QFileInfo(destination).absolutePath());
    const qint64 before = RecordFiles::folderSignature(library);
    if (std::rename(QFile::encodeName(folder).constData(), QFile::encodeName(destination).constData()) != 0)
        fileFailure(QStringLiteral("无法移动"), folder, systemReason(errno));
    RecordFiles::noteChange(library, recording.id, before);
}

RecordingStore::Original RecordingStore::digest(const QString &file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        fileFailure(QStringLiteral("无法读取"), file, QStringLiteral("请检查文件是否存在、是否有读取权限。"));
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!digest.addData(&input))
        fileFailure(QStringLiteral("无法读取"), file, QStringLiteral("读取中途出错。"));
    return {input.size(), QString::fromLatin1(digest.result().toHex())};
}

std::optional<QString> RecordingStore::originalOf(const Recording &recording, const QString &library)
{
    const QStringList found = QDir(folderOf(recording, library)).entryList({QStringLiteral("original.*")}, QDir::Files);
    if (found.isEmpty())
        return std::nullopt;
    return folderOf(recording, library) + QLatin1Char('/') + found.first();
}

QList<int> RecordingStore::peaksFrom(std::span<const float> maxima)
{
    const size_t window = std::max<size_t>(1, (maxima.size() + maxPeaks - 1) / maxPeaks);
    std::vector<float> grouped;
    grouped.reserve(maxPeaks);
    for (size_t at = 0; at < maxima.size(); at += window)
        grouped.push_back(*std::max_element(maxima.begin() + at, maxima.begin() + std::min(maxima.size(), at + window)));
    const float top = std::max(std::numeric_limits<float>::min(),
                               grouped.empty() ? 0.0f : *std::max_element(grouped.begin(), grouped.end()));
    QList<int> peaks;
    peaks.reserve(qsizetype(grouped.size()));
    // Lifted by the power 0.65 so quiet passages stay visible.
    for (float m : grouped)
        peaks.append(int(std::lround(100.0f * std::pow(m / top, 0.65f))));
    return peaks;
}

QString RecordingStore::audioOf(const Recording &recording, const QString &library)
{
    return folderOf(recording, library) + QStringLiteral("/audio.wav");
}

Recording RecordingStore::beginCapture(const QString &library, const QString &title, const QString &source,
                                       const QDateTime &started, const QString &owner)
{
    Recording recording;
    recording.id = QUuid::createUuid().toString(QUuid::Id128).toLower();
    recording.title = title;
    recording.date = started.date().toString(Qt::ISODate);
    recording.time = started.time().toString(QStringLiteral("HH:mm"));
    recording.source = source;
    recording.imported = started.toUTC().toString(Qt::ISODate);
    recording.timeSource = QStringLiteral("user");
    recording.capturing = owner;
    // Not staged as an import is: what is recorded belongs in the library from its first
    // second, so that nothing of it is lost whatever ends the process.
    const QString folder = folderOf(recording, library);
    const qint64 before = RecordFiles::folderSignature(library);
    if (!QDir().mkpath(folder))
        fileFailure(QStringLiteral("无法创建"), folder, QStringLiteral("目录无法创建"));
    try {
        AtomicFile::write(folder + QLatin1Char('/') + recordName, recording.toJsonBytes());
    } catch (...) {
        QDir(folder).removeRecursively();
        throw;
    }
    RecordFiles::noteChange(library, recording.id, before);
    return recording;
}

std::optional<Recording> RecordingStore::closeCapture(Recording recording, const QString &library)
{
    const QString folder = folderOf(recording, library);
    const QString audio = audioOf(recording, library);
    qint64 frames = 0;
    try {
        frames = mendWave(audio);
    } catch (const WaveError &error) {
        // No audio at all, or not what a recording writes: nothing was recorded.
        if (error.problem() == WaveError::Problem::Unreadable && QFileInfo::exists(audio))
            throw std::runtime_error(error.what());
    }
    if (frames == 0) {
        remove(recording, library);
        return std::nullopt;
    }
    WaveReader wave(audio);
    recording.duration = double(wave.frames()) / wave.sampleRate();
    recording.peaks = peaksOf(wave);
    // The capture is its own original: the working format is what the input gave.
    const QString original = folder + QStringLiteral("/original.wav");
    std::error_code linked;
    std::filesystem::remove(QFile::encodeName(original).constData(), linked);
    std::filesystem::create_hard_link(QFile::encodeName(audio).constData(), QFile::encodeName(original).constData(), linked);
    if (linked && !QFile::copy(audio, original))
        fileFailure(QStringLiteral("无法保存"), original, QString::fromStdString(linked.message()));
    const Original kept = digest(original);
    recording.originalBytes = kept.bytes;
    recording.originalSha256 = kept.sha256;
    recording.capturing.reset();
    save(recording, library);
    return recording;
}

Recording RecordingStore::add(const QString &file, const QString &library, const QString &title,
                              const QString &date, const QString &time, const QString &source,
                              const QDateTime &imported, const std::optional<QString> &timeSource)
{
    const QString type = QFileInfo(file).suffix().toLower();
    if (!acceptedTypes().contains(type))
        throw RecordingError(QStringLiteral("请选择 M4A、MP3、WAV、AAC、FLAC、AIFF 或 CAF 录音。"));
    // A pipe or a device would be read for ever; a recording is a file.
    if (!QFileInfo(file).isFile())
        throw RecordingError(QFileInfo::exists(file) ? QStringLiteral("「%1」不是普通文件，请选择录音文件。").arg(file)
                                                     : QStringLiteral("找不到「%1」。").arg(file));

    Recording recording;
    recording.id = QUuid::createUuid().toString(QUuid::Id128).toLower();
    // Everything is made in a hidden folder of this process and moved into place whole, so
    // an import cut short leaves no recording half there, and a later start removes it.
    const QString folder = library + QLatin1Char('/') + Leftovers::ownName(QStringLiteral("staging"));
    const QString final = library + QLatin1Char('/') + recording.id;
    const qint64 before = RecordFiles::folderSignature(library);
    if (!QDir().mkpath(folder))
        fileFailure(QStringLiteral("无法创建"), folder, QStringLiteral("目录无法创建"));

    try {
        const QString original = folder + QStringLiteral("/original.") + type;
        const Original copied = copyInto(file, original, library);
        recording.originalBytes = copied.bytes;
        recording.originalSha256 = copied.sha256;

        const QString wavPath = folder + QStringLiteral("/audio.wav");
        AudioConverter::convert(original, wavPath);

        WaveReader wave(wavPath);
        if (wave.frames() < 1)
            throw RecordingError(QStringLiteral("录音为空，请换一个文件。"));
        recording.peaks = peaksOf(wave);
        recording.duration = double(wave.frames()) / wave.sampleRate();

        recording.title = title;
        recording.date = date;
        recording.time = time;
        recording.source = source;
        recording.timeSource = timeSource;
        recording.imported = imported.toUTC().toString(Qt::ISODate);
        AtomicFile::write(folder + QLatin1Char('/') + recordName, recording.toJsonBytes());
        if (std::rename(QFile::encodeName(folder).constData(), QFile::encodeName(final).constData()) != 0)
            fileFailure(QStringLiteral("无法保存"), final, systemReason(errno));
        RecordFiles::noteChange(library, recording.id, before);
    } catch (...) {
        // Leave nothing half-imported behind; what went wrong first is what the user sees.
        QDir(folder).removeRecursively();
        throw;
    }
    return recording;
}
