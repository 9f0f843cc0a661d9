#pragma once

#include "library/base/Sqlite.h"

#include <QByteArrayView>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <optional>

/// One line found by a search.
struct SearchHit
{
    QString date;
    QString time;
    QString id;
    QString title;
    double start = 0;
    QString text;

    bool operator==(const SearchHit &) const = default;
};

/// One line found, as the index holds it; valid only while it is being given.
struct FoundLine
{
    const QString &date;
    const QString &time;
    const QString &id;
    const QString &title;
    double start;
    /// The line as stored, in UTF-8.
    QByteArrayView text;

    SearchHit hit() const { return {date, time, id, title, start, QString::fromUtf8(text)}; }
};

/// The most hits the window shows for one search.
inline constexpr qsizetype searchPage = 500;

/// What a search found: the first hits in order, and how many lines match.
struct SearchResults
{
    QList<SearchHit> hits;
    /// Lines known to match; at least hits.size().
    qsizetype found = 0;
    /// True when the search stopped early and more lines than `found` may match.
    bool more = false;
    /// Why the index may miss the latest changes (its disk takes no writes), or nothing.
    std::optional<QString> waiting;
};

/// The search index over every transcript line, title and source of the library: a
/// derived cache in one SQLite file that follows the records; losing it loses nothing. Each
/// line is kept once: a recording's lines are one row, and an FTS5 trigram index over those
/// rows says only which recordings hold a trigram (no positions), so the cache stays near
/// the size of the records' text. The lines of the recordings it names are then read for
/// the words themselves.
///
/// Text is matched folded (full-width letters and digits to half-width, letters to lower
/// case) and shown as stored. A query of several words separated by spaces finds the lines
/// that hold all of them. A word of one or two characters is found through the trigrams it
/// begins (every line ends with two marks, so each of its characters begins one), except a
/// common one, which begins hundreds and is in nearly every recording: the lines of every
/// recording are read for it, newest first, which is about as fast as grep over the records
/// and gives the first hits at once.
///
/// One update and one search may run at a time, each on any thread; a search that starts
/// while another runs stops the older one.
class SearchIndex final
{
public:
    /// Opens (or makes) the index file; a damaged or older file is replaced. On a disk that
    /// takes no writes an existing file is read as it is, and searches say that updates wait.
    /// Throws std::runtime_error when no index can be had there (a full disk: the file is
    /// kept as it is; a read-only one without a file).
    explicit SearchIndex(const QString &file);
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    /// Brings the index up to date with the library's records: a record whose size,
    /// modification time and file are unchanged is not read again; removed ones leave the
    /// index; damaged records are left out. Only the records the library's journal of changes
    /// names are looked at, unless it cannot say (see RecordFiles::follow) or whole is asked:
    /// then every record's stamp is. Commits as it goes, so work done survives being
    /// stopped (by `stop`, checked between recordings). A damaged index is checked (SQLite's
    /// quick check, the trigram index's own) and only what is damaged is made again. Throws
    /// std::runtime_error when the index cannot be written; on a read-only disk it waits.
    void update(const QString &library, const std::atomic_bool *stop = nullptr, bool whole = false);

    /// Runs SQLite's quick check and the trigram index's own check and makes again what is
    /// damaged, as a failed search or update does; true when something was. Damage can also
    /// answer with fewer hits and no error, which only this finds. It reads the whole file,
    /// on a connection of its own while updates and searches go on: for a window, once, off
    /// its main thread, not for every command.
    bool verify();

    /// What is wrong with each record the last update could not use, as RecordingStore::load
    /// tells it; known without reading the records again.
    QStringList damaged();

    /// The lines that match, newest day first, then by time and start; days as day keys,
    /// both bounds included when given. At most `limit` hits (all when negative).
    /// Nothing when a newer search started meanwhile. A damaged index found on the way is
    /// mended from the library of the last update and searched again. Throws
    /// std::runtime_error.
    std::optional<SearchResults> search(const QString &query, const std::optional<QString> &from = std::nullopt,
                                        const std::optional<QString> &to = std::nullopt, qsizetype limit = -1);

    /// The same lines in the same order, each given to hit as soon as it is found, until hit
    /// returns false; nothing is held meanwhile. False when a newer search started. Throws
    /// std::runtime_error.
    bool each(const QString &query, const std::optional<QString> &from, const std::optional<QString> &to,
              const std::function<bool(const FoundLine &)> &hit);

    /// Why the index may miss the latest changes (its disk takes no writes), or nothing.
    std::optional<QString> waiting() const;

    /// The text as it is matched: letters and digits in their half-width, lower-case form;
    /// ideographs and Chinese punctuation as they are.
    static QString fold(const QString &text);

    /// Where the query's words are in the text, as (start, length) in the text as stored,
    /// in order and not overlapping; for showing a hit.
    static QList<std::pair<qsizetype, qsizetype>> matches(const QString &text, const QString &query);

private:
    void open();
    void openWriter();
    void openWriterOnce();
    void openReadOnly(const QString &why);
    void prepareReader();
    void close();
    /// Makes again what the checks find damaged; a trigram index that disagreed with the
    /// lines (disagreed) is made again even when its own check passes. Both locks held.
    bool mend(bool disagreed = false);
    /// True once a newer search than the one of this ticket has started.
    bool superseded(quint64 ticket) const;
    /// A search under the reader's lock that mends a damaged index and searches again, after
    /// calling again; indexed says whether the trigram index chose the recordings read.
    bool run(const QString &query, const std::optional<QString> &from, const std::optional<QString> &to,
             const std::function<bool(const FoundLine &)> &hit, bool *indexed, const std::function<void()> &again);
    bool find(const QString &query, const std::optional<QString> &from, const std::optional<QString> &to, quint64 ticket,
              const std::function<bool(const FoundLine &)> &hit, bool *indexed);

    QString m_file;
    QString m_library;                 // guarded by m_writing
    std::optional<QString> m_readOnly; // why the file is only read; set once, when opened
    std::atomic_bool m_behind{false};  // the records changed since, and the index waits
    bool m_agreed = false;             // a search that found nothing was confirmed by the lines; guarded by m_reading
    QMutex m_writing;
    QMutex m_reading;
    Sqlite::Database m_writer;
    Sqlite::Database m_reader;
    std::atomic<quint64> m_latest{0};
};
