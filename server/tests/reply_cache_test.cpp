#include "http/reply_cache.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::ReplyCache;

ReplyCache::Body body(const char* text) {
    return std::make_shared<const std::string>(text);
}

TEST(ReplyCache, KeepsAReplyUntilItsAccountPushes) {
    ReplyCache cache(8);
    auto first = cache.find(1);
    EXPECT_FALSE(first.body);
    cache.store(1, first.generation, body("[1]"));
    EXPECT_EQ(*cache.find(1).body, "[1]");
    EXPECT_FALSE(cache.find(2).body);

    cache.invalidate(1);
    EXPECT_FALSE(cache.find(1).body);
}

TEST(ReplyCache, APullThatReadBeforeAPushCannotStoreItsStaleReply) {
    ReplyCache cache(8);
    const auto before = cache.find(1);
    cache.invalidate(1); // a push lands while the pull reads the store
    cache.store(1, before.generation, body("[stale]"));
    EXPECT_FALSE(cache.find(1).body);

    const auto after = cache.find(1);
    cache.store(1, after.generation, body("[fresh]"));
    EXPECT_EQ(*cache.find(1).body, "[fresh]");
}

TEST(ReplyCache, StaysWithinItsCapacityAndCanBeSwitchedOff) {
    ReplyCache cache(2);
    for (int account = 1; account <= 5; ++account) {
        cache.store(account, cache.find(account).generation, body("[]"));
    }
    int kept = 0;
    for (int account = 1; account <= 5; ++account) {
        kept += cache.find(account).body ? 1 : 0;
    }
    EXPECT_EQ(kept, 2);

    ReplyCache off(0);
    off.store(1, off.find(1).generation, body("[]"));
    EXPECT_FALSE(off.find(1).body);
}

} // namespace
