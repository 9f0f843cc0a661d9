#pragma once

#include "library/store/RecordFiles.h"
#include "library/base/Sqlite.h"
#include "records/Recording.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

/// A day of the library as the catalogue knows it.
struct CatalogueDay
{
    QString key;
    int recordings = 0;
    int transcribed = 0; ///< of them, those with a transcript

    bool operator==(const CatalogueDay &) const = default;
};

/// What the window and the commands need to find a day without reading every record: one
/// row per record file (its day, time, title, source, duration, whether it has lines and a
/// job, its original's size and digest, and the file's stamp), in one SQLite file of the storage root. The records stay the
/// truth: refresh() follows them by their stamps, whoever wrote them, and a missing, damaged
/// or older file is made again from them. Where no file can be kept (a read-only or full
/// disk) the catalogue lives in memory for the process.
///
/// Several processes may use the file at once; one object may be used from any thread.
class Catalogue final
{
public:
    /// Opens (or makes) the catalogue file over the library folder. Never throws.
    Catalogue(QString file, QString library);
    ~Catalogue();
    Catalogue(const Catalogue &) = delete;
    Catalogue &operator=(const Catalogue &) = delete;

    /// Told how many of the records to read have been read, and of how many.
    using Progress = std::function<void(qsizetype done, qsizetype total)>;

    /// Brings the catalogue up to date with the record files: one whose size, modification
    /// time and file are unchanged is not read again. Only the records the library's journal
    /// of changes names are looked at, unless it cannot say (another program changed the
    /// folder, see RecordFiles::follow) or whole is asked: then every record's stamp is.
    /// Returns the folders whose record is new, changed or gone. Throws std::runtime_error
    /// only when even memory fails.
    QStringList refresh(const Progress &progress = {}, bool whole = false);

    /// Looks again at the record files of the days from..to (day keys, both included) by their
    /// own stamps, whatever the journal says, and brings their rows up to date: a record another
    /// program rewrote in place, or saved by rename inside its own folder, changes no folder the
    /// journal follows. For the few days shown or asked for. Returns the folders whose record
    /// changed. Throws std::runtime_error only when even memory fails.
    QStringList check(const QString &from, const QString &to);

    /// Makes the next refresh look at every record's stamp, whatever the journal says: for a
    /// window's start, where another program may have changed a record inside its folder.
    void lookAtEveryRecordNext() { m_wholeNext = true; }

    /// Every day with recordings, in order.
    QList<CatalogueDay> days();
    /// The days with recordings from..to (day keys, both included), in order: a month grid's,
    /// read from the day table alone however many years the library spans.
    QList<CatalogueDay> days(const QString &from, const QString &to);
    /// Each month with recordings ("2025-03"), in order, with the counts of its days summed.
    QList<CatalogueDay> months();
    /// The latest day with recordings.
    std::optional<QString> lastDay();
    bool hasDay(const QString &key);
    /// The recordings of the days from..to (day keys, both included), read whole from their
    /// record files, in library order (day, time, import), after a check of those days. A
    /// record that cannot be read any more is left out; skipped, when given, gets its line as
    /// RecordingStore::load tells it.
    QList<Recording> read(const QString &from, const QString &to, QStringList *skipped = nullptr);
    /// The recordings whose record carries a job note, read whole.
    QList<Recording> withJobs();
    /// The recordings being recorded (or left so by a process that is gone), read whole.
    QList<Recording> withCaptures();
    /// The first recording imported from a file of this size and digest, read whole.
    std::optional<Recording> withOriginal(qint64 bytes, const QString &sha256);
    /// The recordings whose record names no original (imported before it was kept) while the
    /// original is still in their folder, read whole.
    QList<Recording> withoutOriginal();
    /// The stamps of the record files of the days from..to, as last refreshed.
    QHash<QString, RecordStamp> stamps(const QString &from, const QString &to);
    /// What is wrong with each record that cannot be read, in the words of RecordingStore::load.
    QStringList skipped();
    /// Whether the catalogue has been brought up to date with the records at least once: a
    /// new or remade one has not, and its first refresh reads every record.
    bool built();
    /// Whether the catalogue is kept in memory only, and why (the file's failure).
    std::optional<QString> inMemory() const { return m_inMemory; }

private:
    void open();
    void openFile();
    void openMemory(const QString &why);
    QStringList refreshOnce(const Progress &progress, bool whole);
    /// Writes the rows of the records whose stamps differ between known and now (the rows'
    /// and the files'), then keeps mark as the journal's; the folders written.
    QStringList write(const QHash<QString, RecordStamp> &known, const QHash<QString, RecordStamp> &now,
                      const Progress &progress, const JournalMark &mark);
    /// The folders of readable records that meet the SQL condition, in library order.
    QStringList folders(const QString &condition, const std::function<void(Sqlite::Statement &)> &bind = {});
    QList<Recording> readFolders(const QStringList &folders, QStringList *skipped);

    QString m_file;
    QString m_library;
    std::optional<QString> m_inMemory;
    QMutex m_mutex;
    Sqlite::Database m_db;
    bool m_built = false; // known to be marked built in the file
    std::atomic_bool m_wholeNext{false};
};
