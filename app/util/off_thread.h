#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vantorra {
namespace detail {

template <typename R>
struct OffThreadOutcome {
    std::optional<R> value;
    std::exception_ptr error;
};

template <>
struct OffThreadOutcome<void> {
    std::exception_ptr error;
};

}  // namespace detail

// Runs `work` on a pool thread and resumes the awaiting coroutine on its own thread with the
// value, or with what `work` threw. `work` must not touch objects the awaiting thread uses.
template <typename F, typename R = std::invoke_result_t<F&>>
QCoro::Task<R> runOffThread(F work) {
    QFuture<detail::OffThreadOutcome<R>> future =
        QtConcurrent::run([work = std::move(work)]() mutable {
            detail::OffThreadOutcome<R> out;
            try {
                if constexpr (std::is_void_v<R>)
                    work();
                else
                    out.value.emplace(work());
            } catch (...) {
                out.error = std::current_exception();
            }
            return out;
        });
    detail::OffThreadOutcome<R> out = co_await future;
    if (out.error) std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*out.value);
}

}  // namespace vantorra
