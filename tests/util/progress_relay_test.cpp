#include "util/progress_relay.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using vantorra::ProgressRelay;
using vantorra::test::waitUntil;

TEST(ProgressRelayTest, ABurstFromAWorkerArrivesAsItsNewestValueInOneDelivery) {
    QObject receiver;
    std::vector<int> delivered;
    std::function<void(const int&)> post;
    {
        const ProgressRelay<int> relay(&receiver, [&](const int& v) { delivered.push_back(v); });
        post = relay.poster();  // the worker outlives the relay object
    }
    // The interface thread is busy (joining) while the worker posts: every value folds into
    // the one delivery already on its way.
    std::thread worker([post] {
        for (int i = 1; i <= 1000; ++i) post(i);
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered, std::vector<int>{1000});

    // A later value is not lost to the interval: it comes once the interval has passed.
    std::thread([post] { post(1001); }).join();
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered.back(), 1001);
}

// A short run: the worker posts, then its end is queued for the interface thread. The value
// must arrive first, or the end would find no progress to show and drop what comes after.
TEST(ProgressRelayTest, AValuePostedBeforeTheWorkerEndsArrivesBeforeTheEnd) {
    QObject receiver;
    std::vector<std::string> seen;
    const ProgressRelay<int> relay(&receiver, [&](const int&) { seen.emplace_back("progress"); });
    const auto post = relay.poster();
    std::thread([&receiver, &seen, post] {
        post(1);
        QMetaObject::invokeMethod(
            &receiver, [&seen] { seen.emplace_back("end"); }, Qt::QueuedConnection);
    }).join();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"progress", "end"}));
}

TEST(ProgressRelayTest, NothingIsDeliveredOnceTheReceiverIsGone) {
    auto receiver = std::make_unique<QObject>();
    int deliveries = 0;
    const ProgressRelay<int> relay(receiver.get(), [&](const int&) { ++deliveries; });
    const auto post = relay.poster();

    // The hop towards the receiver is on its way when the receiver goes.
    std::thread([post] { post(1); }).join();
    receiver.reset();
    QObject marker;
    bool markerRan = false;
    QMetaObject::invokeMethod(
        &marker, [&] { markerRan = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return markerRan; }));
    EXPECT_EQ(deliveries, 0);
}
