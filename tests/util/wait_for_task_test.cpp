/*
 * Checks that waitForTask hands back a coroutine's result or exception, whether the task ends
 * immediately or after suspending. The delayed helpers wait on a 1 ms QTimer, so they finish only
 * if Qt events are processed during the wait.
 */
#include "util/wait_for_task.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QTimer>
#include <chrono>
#include <stdexcept>
#include <string>

namespace {

using vantorra::waitForTask;
using namespace std::chrono_literals;

QCoro::Task<int> answerAtOnce() {
    co_return 42;
}

QCoro::Task<std::string> answerLater() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1ms);
    co_await timer;
    co_return std::string("later");
}

QCoro::Task<int> failLater() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1ms);
    co_await timer;
    throw std::runtime_error("broken");
}

QCoro::Task<void> failAtOnce() {
    throw std::logic_error("at once");
    // Never reached, but its presence makes this a coroutine, so the exception is stored in the
    // task instead of escaping from the call.
    co_return;
}

QCoro::Task<void> setLater(bool* flag) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1ms);
    co_await timer;
    *flag = true;
}

}  // namespace

TEST(WaitForTask, HandsBackTheValue) {
    EXPECT_EQ(waitForTask(answerAtOnce()), 42);
    EXPECT_EQ(waitForTask(answerLater()), "later");
    bool set = false;
    // The task writes through a pointer to this local, so it must finish before the test returns.
    waitForTask(setLater(&set));
    EXPECT_TRUE(set);
}

// QCoro::waitFor would never return from these.
TEST(WaitForTask, RethrowsWhatTheTaskThrew) {
    EXPECT_THROW(waitForTask(failLater()), std::runtime_error);
    EXPECT_THROW(waitForTask(failAtOnce()), std::logic_error);
}
