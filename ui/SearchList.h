#pragma once

#include "library/search/SearchIndex.h"

#include <QAbstractListModel>
#include <QDate>
#include <QStyledItemDelegate>
#include <QWidget>

class Clock;
class LibrarySearch;
class QLabel;
class QListView;

/// The hits of the library search for the list view; a row's text is its heading and line.
class SearchModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchModel)

public:
    using QAbstractListModel::QAbstractListModel;

    /// The hits, headed as seen on today.
    void setHits(const QList<SearchHit> &hits, const QString &query, const QDate &today);
    const SearchHit &hit(int row) const { return m_hits.at(row); }
    const QList<SearchHit> &hits() const { return m_hits; }
    const QString &query() const { return m_query; }
    const QDate &today() const { return m_today; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<SearchHit> m_hits;
    QString m_query;
    QDate m_today;
};

/// Draws a hit: day, time and title above the line, its matches in the accent.
class SearchDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchDelegate)

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

/// What the library pane shows while the search field has text: the count and the lines
/// found, newest first. Keeps no state; everything comes from the search.
class SearchList final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchList)

public:
    /// "3月7日 周五 09:33 · 项目例会": when the line was said (its recording's start and the
    /// line's offset); the year is named when it is not today's.
    static QString heading(const SearchHit &hit, const QDate &today);

    SearchList(LibrarySearch &search, const Clock &clock, QWidget *parent = nullptr);

    QListView *view() const { return m_view; }
    QLabel *countLabel() const { return m_count; }
    /// Plays the current row's line, or the first one's when none is current.
    void chooseCurrent();

Q_SIGNALS:
    /// The user chose the hit, to be heard where its line starts.
    void chosen(const SearchHit &hit);

private:
    void follow();

    LibrarySearch &m_search;
    const Clock &m_clock;
    QLabel *m_count;
    QListView *m_view;
    SearchModel *m_model;
};
