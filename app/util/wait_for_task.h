#pragma once

#include <QCoro/QCoroTask>

#include <QEventLoop>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vantorra {
namespace detail {

template <typename T>
QCoro::Task<> captureTask(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error,
                          bool* done, QEventLoop* loop) {
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> captureVoidTask(QCoro::Task<void> task, std::exception_ptr* error, bool* done,
                                     QEventLoop* loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

}  // namespace detail

// Runs a coroutine to its end on a nested event loop, for synchronous callers (the command-line
// tool, tests). Hands back its value or throws what it threw; QCoro::waitFor alone would wait
// forever once the task throws.
template <typename T>
T waitForTask(QCoro::Task<T>&& task) {
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::captureVoidTask(std::move(task), &error, &done, &loop);
        if (!done) loop.exec();
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> out;
        auto runner = detail::captureTask<T>(std::move(task), &out, &error, &done, &loop);
        if (!done) loop.exec();
        if (error) std::rethrow_exception(error);
        return std::move(*out);
    }
}

}  // namespace vantorra
