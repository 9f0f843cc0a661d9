#pragma once

#include "records/Recording.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;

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

/// The search index over every transcript line, title and source of the library: a
/// derived cache in one SQLite file (FTS5 with the trigram tokenizer) that the records
/// keep up to date; losing it loses nothing, it is rebuilt from them.
///
/// Text is matched folded (full-width forms to half-width, letters to lower case) and
/// shown as stored. A query of several words separated by spaces finds the lines that hold
/// all of them; words of one or two characters, which trigrams cannot serve, are matched by
/// a plain scan of the same table.
class SearchIndex final
{
public:
    /// Opens (or makes) the index file; a damaged or older file is replaced. Throws
    /// std::runtime_error when no index can be had there (a read-only or full disk).
    explicit SearchIndex(const QString &file);
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    /// Brings the index up to date with the library's records: a record whose size and
    /// modification time are unchanged is not read again; removed ones leave the index.
    /// Damaged records are left out. Throws std::runtime_error when the index cannot be written.
    void update(const QString &library);

    /// The lines that match, newest day first, then by time and start; days as day keys,
    /// both bounds included when given.
    QList<SearchHit> search(const QString &query, const std::optional<QString> &from = std::nullopt,
                            const std::optional<QString> &to = std::nullopt) const;

    /// The text as it is matched: full-width forms folded to half-width, lower case.
    static QString fold(const QString &text);

private:
    void open();
    void exec(const char *sql) const;

    QString m_file;
    sqlite3 *m_db = nullptr;
};
