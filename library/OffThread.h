#pragma once

#include <QFuture>
#include <QtConcurrent>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

/// What work on the thread pool gave: its value, or what it threw.
/// QFuture transports only QException, so other failures travel back by hand.
template<typename Value>
using Outcome = std::variant<Value, std::exception_ptr>;

/// Starts the work on the thread pool; co_await the future, then unwrap() it.
///
/// Deliberately not a coroutine, and the future should be awaited as a named local:
/// g++ 12 destroys twice a lambda that is a coroutine's parameter, and any temporary
/// that lives inside a co_await expression.
template<typename Work>
QFuture<Outcome<std::invoke_result_t<Work>>> offThread(Work work)
{
    using Value = std::invoke_result_t<Work>;
    return QtConcurrent::run([work = std::move(work)]() -> Outcome<Value> {
        try {
            return work();
        } catch (...) {
            return std::current_exception();
        }
    });
}

/// The value of the outcome, or its failure thrown again, now on the awaiting thread.
template<typename Value>
Value unwrap(Outcome<Value> &&outcome)
{
    if (const auto *failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    return std::get<Value>(std::move(outcome));
}
