#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace vantorra::test {
namespace detail {

template <typename T>
QCoro::Task<std::optional<T>> guarded(QCoro::Task<T> task, std::exception_ptr* error) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> guardedVoid(QCoro::Task<void> task, std::exception_ptr* error) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}

}  // namespace detail

// Runs a coroutine to its end in a nested event loop and hands back its value, or throws
// what it threw (QCoro::waitFor alone would wait forever on an escaped exception).
template <typename T>
T awaitTask(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::guardedVoid(std::move(task), &error));
        if (error) std::rethrow_exception(error);
    } else {
        auto r = QCoro::waitFor(detail::guarded<T>(std::move(task), &error));
        if (error) std::rethrow_exception(error);
        return std::move(*r);
    }
}

}  // namespace vantorra::test
