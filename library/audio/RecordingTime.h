#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

/// When a recorder's file was recorded, as the file tells it, for files imported in one go
/// to land each on its own day.
namespace RecordingTime {

/// Where a time came from, as Recording::timeSource stores it.
inline const QString container = QStringLiteral("container");
inline const QString fileName = QStringLiteral("filename");
inline const QString modified = QStringLiteral("modified");
inline const QString user = QStringLiteral("user");

struct Found
{
    QDateTime moment; ///< local time
    QString source;   ///< container, fileName or modified

    bool operator==(const Found &) const = default;
};

/// The creation time the container holds (creation_time and its kin, of the format or a
/// stream), in local time; a time given in UTC is turned into local time, one without a
/// zone is taken as local. Nothing when the file has none or FFmpeg cannot open it.
std::optional<QDateTime> fromContainer(const QString &file);

/// A date and time in the name, in the patterns recorders and phones use
/// (20251207_093012, REC_2025-12-07-09-30-12, 录音 2025-12-07 09.30.12, 251207_0930…), local.
std::optional<QDateTime> fromName(const QString &name);

/// The container's time, else the name's, else the file's modification time. Blocking
/// (it opens the file); run it off the main thread.
Found of(const QString &file);

/// "录音文件里的时间", "文件名", "修改时间" or "手动设置" for a source.
QString label(const QString &source);

} // namespace RecordingTime
