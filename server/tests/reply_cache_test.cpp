/*
 * Checks that the cache of pull replies never hands out a list older than the last push it knows
 * of. A caller first calls find, which gives a body or a miss and also a generation, and passes
 * that generation back to store with the reply it made. Invalidating an account in between makes
 * the store void. Replies are kept per sign-in and list version, within a fixed capacity.
 */
#include "http/reply_cache.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::ReplyCache;
using halvorin::account::SignIn;

ReplyCache::Body body(const char* text) {
    return std::make_shared<const std::string>(text);
}

// Account 1 has sign-ins 10 and 11; account 2 has sign-in 20.
const SignIn kim_at_home{1, 10};
// Differs from kim_at_home in the sign-in alone, so the two must not share a reply, yet both go
// when account 1 is invalidated.
const SignIn kim_at_work{1, 11};
const SignIn lee{2, 20};

TEST(ReplyCache, KeepsEachSignInsReplyUntilItsAccountChanges) {
    ReplyCache cache(8);
    auto first = cache.find(kim_at_home);
    EXPECT_FALSE(first.body);
    cache.store(kim_at_home, first.generation, body("[home]"));
    cache.store(kim_at_work, cache.find(kim_at_work).generation, body("[work]"));
    cache.store(lee, cache.find(lee).generation, body("[lee]"));
    EXPECT_EQ(*cache.find(kim_at_home).body, "[home]");
    EXPECT_EQ(*cache.find(kim_at_work).body, "[work]");

    cache.invalidate(1);
    EXPECT_FALSE(cache.find(kim_at_home).body);
    EXPECT_FALSE(cache.find(kim_at_work).body);
    EXPECT_EQ(*cache.find(lee).body, "[lee]");
}

TEST(ReplyCache, APullThatReadBeforeAPushCannotStoreItsStaleReply) {
    ReplyCache cache(8);
    const auto before = cache.find(kim_at_home);
    cache.invalidate(1); // a push from any sign-in of the account lands while the pull reads
    // The generation was taken before the invalidation, so this store must leave nothing behind.
    cache.store(kim_at_home, before.generation, body("[stale]"));
    EXPECT_FALSE(cache.find(kim_at_home).body);

    const auto after = cache.find(kim_at_home);
    cache.store(kim_at_home, after.generation, body("[fresh]"));
    EXPECT_EQ(*cache.find(kim_at_home).body, "[fresh]");
}

// Instances that share a database see one another's pushes only through the list version that
// the store hands out with each token.
TEST(ReplyCache, ServesAReplyOnlyAtTheListVersionItWasMadeAt) {
    ReplyCache cache(8);
    const SignIn at_three{1, 10, 3};
    cache.store(at_three, cache.find(at_three).generation, body("[three]"));
    EXPECT_EQ(*cache.find(at_three).body, "[three]");

    const SignIn at_four{1, 10, 4};
    EXPECT_FALSE(cache.find(at_four).body);
    cache.store(at_four, cache.find(at_four).generation, body("[four]"));
    EXPECT_EQ(*cache.find(at_four).body, "[four]");
    // Storing the reply for version 4 ends the one for version 3, although account and sign-in are
    // the same.
    EXPECT_FALSE(cache.find(at_three).body);
}

TEST(ReplyCache, StaysWithinItsCapacityAndCanBeSwitchedOff) {
    ReplyCache cache(2);
    for (int account = 1; account <= 5; ++account) {
        const SignIn sign_in{account, account * 10};
        cache.store(sign_in, cache.find(sign_in).generation, body("[]"));
    }
    int kept = 0;
    for (int account = 1; account <= 5; ++account) {
        kept += cache.find(SignIn{account, account * 10}).body ? 1 : 0;
    }
    // Five replies went into room for two. Which two remain is left open here.
    EXPECT_EQ(kept, 2);

    ReplyCache off(0);
    off.store(lee, off.find(lee).generation, body("[]"));
    EXPECT_FALSE(off.find(lee).body);
}

} // namespace
