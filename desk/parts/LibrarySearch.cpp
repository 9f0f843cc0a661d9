#include "desk/parts/LibrarySearch.h"

#include "desk/parts/Assign.h"
#include "library/base/OffThread.h"
#include "records/RecordingError.h"

#include <QCoroFuture>
#include <QPointer>

namespace {

// Kept out of the coroutines (see offThread).
// The first update of a window looks at every record, for what another program changed
// without passing through the library folder; later ones follow the journal of changes.
QFuture<Outcome<std::shared_ptr<SearchIndex>>> updateIndexOffThread(std::shared_ptr<SearchIndex> index,
                                                                     const Locations &where,
                                                                     std::shared_ptr<std::atomic_bool> stop)
{
    return offThread([index, where, stop] {
        const std::shared_ptr<SearchIndex> updated = index ? index : std::make_shared<SearchIndex>(where.searchIndex());
        updated->update(where.library(), stop.get(), !index);
        return updated;
    });
}

QFuture<Outcome<bool>> verifyOffThread(std::shared_ptr<SearchIndex> index)
{
    return offThread([index] { return index->verify(); });
}

QFuture<Outcome<std::optional<SearchResults>>> searchOffThread(std::shared_ptr<SearchIndex> index, const QString &text)
{
    return offThread([index, text] { return index->search(text, std::nullopt, std::nullopt, searchPage); });
}

QString unavailable(const QString &why)
{
    return QStringLiteral("搜索暂不可用：") + why;
}

QString foundText(const SearchResults &results)
{
    if (results.found == 0)
        return QStringLiteral("没有找到相关的话");
    if (results.more)
        return QStringLiteral("找到 %1 句以上，显示最新的 %2 句").arg(results.found).arg(results.hits.size());
    if (results.hits.size() < results.found)
        return QStringLiteral("找到 %1 句，显示最新的 %2 句").arg(results.found).arg(results.hits.size());
    return QStringLiteral("找到 %1 句").arg(results.found);
}

} // namespace

LibrarySearch::LibrarySearch(Locations locations, QObject *parent)
    : QObject(parent)
    , m_locations(std::move(locations))
{
}

LibrarySearch::~LibrarySearch()
{
    // A first build of the index can take a while; it keeps what it did so far.
    m_stopIndexing->store(true);
}

void LibrarySearch::setSearchText(const QString &text)
{
    assignNotifying(this, m_searchText, text, &LibrarySearch::searchTextChanged);
    search();
}

void LibrarySearch::setSearchHits(const QList<SearchHit> &hits)
{
    assignNotifying(this, m_searchHits, hits, &LibrarySearch::searchHitsChanged);
}

void LibrarySearch::setSearchStatus(const QString &status)
{
    assignNotifying(this, m_searchStatus, status, &LibrarySearch::searchStatusChanged);
}

QCoro::Task<> LibrarySearch::refreshIndex()
{
    if (m_indexing) {
        m_indexBehind = true;
        co_return;
    }
    m_indexing = true;
    const bool first = !m_index;
    QPointer<LibrarySearch> self(this);
    do {
        m_indexBehind = false;
        QFuture<Outcome<std::shared_ptr<SearchIndex>>> updating = updateIndexOffThread(m_index, m_locations, m_stopIndexing);
        Outcome<std::shared_ptr<SearchIndex>> updated = co_await updating;
        if (!self)
            co_return;
        try {
            m_index = unwrap(std::move(updated));
            m_indexProblem.reset();
        } catch (const std::exception &failure) {
            m_indexProblem = errorText(failure);
        }
    } while (m_indexBehind);
    m_indexing = false;
    search();
    if (!first || !m_index)
        co_return;
    // Once a window, with search already answering: damage that gives fewer hits and no
    // error is found only by reading the whole index.
    QFuture<Outcome<bool>> verifying = verifyOffThread(m_index);
    Outcome<bool> verified = co_await verifying;
    if (!self)
        co_return;
    try {
        if (!unwrap(std::move(verified)))
            co_return;
    } catch (const std::exception &failure) {
        m_indexProblem = errorText(failure);
    }
    search();
}

QCoro::Task<> LibrarySearch::search()
{
    const QString text = m_searchText;
    const quint64 ticket = ++m_searches;
    if (text.trimmed().isEmpty()) {
        setSearchHits({});
        setSearchStatus({});
        co_return;
    }
    if (m_indexProblem || !m_index) {
        // Searched again once the index is ready.
        setSearchHits({});
        setSearchStatus(m_indexProblem ? unavailable(*m_indexProblem) : QStringLiteral("正在更新搜索索引…"));
        co_return;
    }
    QPointer<LibrarySearch> self(this);
    QFuture<Outcome<std::optional<SearchResults>>> searching = searchOffThread(m_index, text);
    Outcome<std::optional<SearchResults>> outcome = co_await searching;
    if (!self || ticket != m_searches)
        co_return;
    try {
        const std::optional<SearchResults> results = unwrap(std::move(outcome));
        if (!results)
            co_return; // a newer search took over
        setSearchHits(results->hits);
        setSearchStatus(results->waiting ? foundText(*results) + QStringLiteral(" · ") + *results->waiting
                                         : foundText(*results));
    } catch (const std::exception &failure) {
        setSearchHits({});
        setSearchStatus(unavailable(errorText(failure)));
        refreshIndex(); // a damaged index is made again
    }
}

