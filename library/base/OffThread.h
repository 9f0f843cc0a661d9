#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

/// What work on the thread pool gave: its value, or what it threw.
/// QFuture transports only QException, so other failures travel back by hand.
template<typename Value>
using Outcome = std::variant<Value, std::exception_ptr>;

/// Starts the work on the thread pool; co_await the future, then unwrap() it.
///
/// Deliberately not a coroutine, and the future should be awaited as a named local.
/// This is the one note on g++ 12's coroutine faults, which the code everywhere works around:
/// it destroys twice a lambda that is a coroutine's parameter or captures one, and any
/// temporary (a lambda, an optional, a std::function) that lives inside a co_await
/// expression; and it loses a co_await inside a compound assignment (`x += co_await t`).
/// So work for the thread pool is built outside the coroutine, and every task is awaited
/// as a named local.
template<typename Work>
QFuture<Outcome<std::invoke_result_t<Work>>> offThread(QThreadPool *pool, Work work)
{
    using Value = std::invoke_result_t<Work>;
    return QtConcurrent::run(pool, [work = std::move(work)]() -> Outcome<Value> {
        try {
            return work();
        } catch (...) {
            return std::current_exception();
        }
    });
}

/// The same on the global pool, for work that computes or reads.
template<typename Work>
QFuture<Outcome<std::invoke_result_t<Work>>> offThread(Work work)
{
    return offThread(QThreadPool::globalInstance(), std::move(work));
}

/// Lets the last copies of something large (a week of records with all their lines) go on
/// the thread pool, where freeing them stalls no event loop. Pass them by std::move.
template<typename... Values>
void releaseOffThread(Values &&...values)
{
    QThreadPool::globalInstance()->start([held = std::make_tuple(std::forward<Values>(values)...)] {});
}

/// The threads that wait on a child process (the recogniser for hours, the engine for
/// minutes). Kept apart from the global pool, which has one thread per core: on a small
/// machine a transcription would otherwise hold the thread that search, imports and
/// saves wait for.
inline QThreadPool *childWaits()
{
    static QThreadPool *pool = [] {
        auto made = new QThreadPool;
        made->setMaxThreadCount(8);
        return made;
    }();
    return pool;
}

/// The value of the outcome, or its failure thrown again, now on the awaiting thread.
template<typename Value>
Value unwrap(Outcome<Value> &&outcome)
{
    if (const auto *failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    return std::get<Value>(std::move(outcome));
}
