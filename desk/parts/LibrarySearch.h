#pragma once

#include "library/base/Locations.h"
#include "library/search/SearchIndex.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

/// Search across the whole library for the window: the search cache kept up to date off the
/// main thread, and the hits of the text typed. Owned by the Desk, which tells it when the
/// library changed; the search field and the hit list take only this part.
class LibrarySearch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibrarySearch)

    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QList<SearchHit> searchHits READ searchHits NOTIFY searchHitsChanged)
    Q_PROPERTY(QString searchStatus READ searchStatus NOTIFY searchStatusChanged)

public:
    explicit LibrarySearch(Locations locations, QObject *parent = nullptr);
    ~LibrarySearch() override;

    QString searchText() const { return m_searchText; }
    /// The first lines found for searchText, newest day first (at most searchPage).
    QList<SearchHit> searchHits() const { return m_searchHits; }
    /// "找到 37 句", or why there is nothing to show; empty while searchText is blank.
    QString searchStatus() const { return m_searchStatus; }

    /// Stores the text and searches the whole library for it off the main thread; the hits
    /// of an older text that come back later are dropped.
    void setSearchText(const QString &text);

    /// Brings the search index up to date with the library off the main thread, once more
    /// when the library changed meanwhile, then searches the current text again.
    QCoro::Task<> refreshIndex();

Q_SIGNALS:
    void searchTextChanged();
    void searchHitsChanged();
    void searchStatusChanged();

private:
    QCoro::Task<> search();
    void setSearchHits(const QList<SearchHit> &hits);
    void setSearchStatus(const QString &status);

    Locations m_locations;
    QString m_searchText;
    QList<SearchHit> m_searchHits;
    QString m_searchStatus;
    std::shared_ptr<SearchIndex> m_index; ///< none until its first update is done
    std::optional<QString> m_indexProblem; ///< why the index could not be brought up to date
    bool m_indexing = false;
    bool m_indexBehind = false; ///< the library changed while the index was being updated
    std::shared_ptr<std::atomic_bool> m_stopIndexing = std::make_shared<std::atomic_bool>(false);
    quint64 m_searches = 0;
};
