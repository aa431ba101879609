#include "crypto/hash_gate.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using halvorin::account::HashGate;

// However many threads ask, only so many hashes run and so many wait; the rest are told busy.
TEST(HashGate, BeyondTheHashesUnderWayAndTheQueueRequestsAreRefusedAsBusy) {
    HashGate gate(1, 1);
    auto running = gate.enter();
    ASSERT_TRUE(running);
    bool queued_ran = false;
    std::thread queued([&] { queued_ran = gate.enter() != nullptr; });
    while (gate.waiting() == 0) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(gate.enter());
    const auto busy = gate.hash("pass1234");
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.problem().kind, halvorin::account::ProblemKind::Unavailable);
    EXPECT_EQ(busy.problem().retry_after, std::chrono::seconds(1));

    running.reset();
    queued.join();
    EXPECT_TRUE(queued_ran);
    const auto hashed = gate.hash("pass1234");
    ASSERT_TRUE(hashed.ok());
    EXPECT_TRUE(gate.matches(hashed.value(), "pass1234").value());
}

} // namespace
