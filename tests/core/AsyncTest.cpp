/*
 * Checks cancellation tokens, shared tasks, published values and the serial queue against real,
 * short delays. The coroutine tests drive the event loop from the test body: test::run takes a
 * task to its result or exception, test::thrownBy catches that exception for inspection, and
 * test::waitUntil lets pending coroutines and handlers proceed until a condition holds. Published
 * delivers synchronously, so its tests compare right after each set. The queue test instead
 * crosses threads and must drain before it reads what the jobs wrote.
 */
#include "core/Async.h"
#include "core/Error.h"
#include "core/Published.h"
#include "core/SharedTask.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <set>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> slowValue(int value, CancellationToken token) {
    co_await sleepFor(30ms, token);
    co_return value;
}

QCoro::Task<int> layerAbove(CancellationToken token) {
    // A layer that converts foreign errors must let cancellation through untouched.
    try {
        // The co_await has to happen inside the try: handing the inner task on unawaited would let
        // its exception surface past these handlers.
        co_return co_await slowValue(1, token);
    } catch (const CancellationError&) {
        // This handler comes before the catch-all, which would otherwise turn the cancellation
        // into a runtime_error that isCancellation no longer recognises.
        throw;
    } catch (...) {
        throw std::runtime_error("converted");
    }
}

} // namespace

TEST(Cancellation, SleepEndsEarlyAndCancellationPassesThroughLayers) {
    CancellationToken token;
    // The lambda holds a copy of the token, and cancelling the copy cancels the sleep too, since
    // copies share one state. At 5 ms it fires well within the 30 ms sleep.
    QTimer::singleShot(5, [token] { token.cancel(); });
    QElapsedTimer timer;
    timer.start();
    auto error = test::thrownBy([&] { test::run(layerAbove(token)); });
    EXPECT_TRUE(isCancellation(error));
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(Cancellation, AlreadyCancelledTokenThrowsBeforeWorkAndChildFollowsParent) {
    CancellationToken parent;
    auto child = parent.child();
    EXPECT_FALSE(child.isCancelled());
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    // The token is cancelled before the coroutine starts, so sleepFor throws and the value 3 is
    // never returned.
    EXPECT_TRUE(isCancellation(test::thrownBy([&] { test::run(slowValue(3, child)); })));

    // Cancellation travels only downwards: a cancelled child leaves its parent running.
    CancellationToken independent;
    auto other = independent.child();
    other.cancel();
    EXPECT_FALSE(independent.isCancelled());
}

TEST(Cancellation, OnCancelHandlerRunsOnceEvenWhenRegisteredLate) {
    CancellationToken token;
    QObject context;
    int calls = 0;
    token.onCancel(&context, [&] { ++calls; });
    token.cancel();
    token.cancel();
    token.onCancel(&context, [&] { ++calls; });
    // One call comes from the handler registered before the two cancels, one from the handler
    // registered after them: 1 + 1 = 2.
    EXPECT_TRUE(test::waitUntil([&] { return calls == 2; }));
    // waitUntil stops as soon as the count reaches 2, so this extra turn gives a surplus call the
    // chance to show.
    test::spin(20ms);
    EXPECT_EQ(calls, 2);
}

TEST(SharedTaskTest, BodyRunsOnceForManyAwaitersAndAllGetTheResult) {
    int runs = 0;
    auto shared = SharedTask<int>::start([&]() -> QCoro::Task<int> {
        ++runs;
        // The sleep keeps the body unfinished while all three awaiters line up behind the same
        // run.
        co_await sleepFor(20ms);
        co_return 42;
    });
    std::vector<int> results;
    // The closure is a named local because its coroutines read their captures through it after
    // they resume; a temporary closure would be gone by then.
    auto awaiter = [&]() -> QCoro::Task<void> { results.push_back(co_await shared.result()); };
    auto a = awaiter();
    auto b = awaiter();
    auto c = awaiter();
    EXPECT_TRUE(test::waitUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(results, (std::vector<int>{42, 42, 42}));
    // A late awaiter gets the stored result without a second run.
    EXPECT_EQ(test::run(shared.result()), 42);
    EXPECT_EQ(runs, 1);
}

// QString shows what an int cannot: a result moved out to the first awaiter would leave an empty
// string for the next.
TEST(SharedTaskTest, EveryAwaiterGetsTheWholeValueNotWhatTheFirstLeft) {
    auto shared = SharedTask<QString>::start([]() -> QCoro::Task<QString> {
        co_await sleepFor(5ms);
        co_return QStringLiteral("a result that must not be moved away");
    });
    std::vector<QString> results;
    auto awaiter = [&]() -> QCoro::Task<void> { results.push_back(co_await shared.result()); };
    auto a = awaiter();
    auto b = awaiter();
    EXPECT_TRUE(test::waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(test::run(shared.result()), QStringLiteral("a result that must not be moved away"));
    for (const auto& result : results) {
        EXPECT_EQ(result, QStringLiteral("a result that must not be moved away"));
    }
}

TEST(SharedTaskTest, EveryAwaiterSeesTheFailure) {
    auto shared = SharedTask<void>::start([]() -> QCoro::Task<void> {
        co_await sleepFor(5ms);
        throw std::runtime_error("boom");
    });
    auto first = test::thrownBy([&] { test::run(shared.result()); });
    // The task has already failed by now, so this await gets the stored exception again.
    auto second = test::thrownBy([&] { test::run(shared.result()); });
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(describeError(first), QStringLiteral("boom"));
    EXPECT_TRUE(shared.isFinished());
}

TEST(PublishedTest, LateSubscriberGetsCurrentValueFirstThenEveryAssignment) {
    Published<int> value(1);
    value.set(2);
    std::vector<int> seen;
    auto subscription = value.subscribe([&](const int& v) { seen.push_back(v); });
    value.set(3);
    value.set(3);          // publishes again, like an assignment
    value.setIfChanged(3); // does not
    // The 2 is the value current at subscription, the initial 1 having been replaced before; the
    // two set(3) calls add 3 and 3, and setIfChanged(3) adds nothing.
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 3}));

    std::vector<int> changes;
    auto changesOnly =
        value.subscribe([&](const int& v) { changes.push_back(v); }, Published<int>::Delivery::ChangesOnly);
    value.set(4);
    EXPECT_EQ(changes, (std::vector<int>{4}));
}

TEST(PublishedTest, SubscriptionEndsWithItsOwnerAndMayEndInsideAHandler) {
    Published<QString> value;
    int calls = 0;
    {
        auto subscription = value.subscribe([&](const QString&) { ++calls; });
        value.set(QStringLiteral("a"));
    }
    value.set(QStringLiteral("b"));
    EXPECT_EQ(calls, 2); // current value + "a"

    // Declared before the subscribe call so that the handler can reach and end its own
    // subscription while a value is being delivered.
    Subscription self;
    int selfCalls = 0;
    // ChangesOnly keeps the current value "b" from calling the handler, which could otherwise run
    // before self is assigned and reset nothing. So "c" makes the one call and "d" none.
    self = value.subscribe(
        [&](const QString&) {
            ++selfCalls;
            self.reset();
        },
        Published<QString>::Delivery::ChangesOnly);
    value.set(QStringLiteral("c"));
    value.set(QStringLiteral("d"));
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(value.subscriberCount(), 0u);

    // A subscription that outlives its value is harmless.
    Subscription orphan;
    {
        Published<int> shortLived;
        orphan = shortLived.subscribe([](const int&) {});
    }
    orphan.reset();
}

TEST(SerialQueueTest, JobsRunInOrderOnOneNamedThread) {
    SerialQueue queue(QStringLiteral("com.quorvane.test.serial-queue"));
    std::vector<int> order;
    std::set<QThread*> threads;
    std::mutex mutex;
    std::vector<QFuture<void>> futures;
    for (int i = 0; i < 50; ++i) {
        futures.push_back(queue.run([&, i] {
            // If the queue ever ran jobs in parallel, the lock would keep the containers intact,
            // and the failure would show as a wrong order or a second thread.
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.insert(QThread::currentThread());
            EXPECT_EQ(QThread::currentThread()->objectName(),
                      QStringLiteral("com.quorvane.test.serial-queue"));
        }));
    }
    auto value = queue.run([] { return 7; });
    EXPECT_EQ(value.result(), 7);
    // The jobs write to locals of this test by reference, so all must be done before order and
    // threads are read without the lock.
    queue.drain();
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), QThread::currentThread());
}
