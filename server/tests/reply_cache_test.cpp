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
    ReplyCache cache(1 << 20);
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
    ReplyCache cache(1 << 20);
    const auto before = cache.find(kim_at_home);
    cache.invalidate(1); // a push from any sign-in of the account lands while the pull reads
    cache.store(kim_at_home, before.generation, body("[stale]"));
    EXPECT_FALSE(cache.find(kim_at_home).body);

    const auto after = cache.find(kim_at_home);
    cache.store(kim_at_home, after.generation, body("[fresh]"));
    EXPECT_EQ(*cache.find(kim_at_home).body, "[fresh]");
}

// Instances that share a database see one another's pushes only through the list version that
// the store hands out with each token.
TEST(ReplyCache, ServesAReplyOnlyAtTheListVersionItWasMadeAt) {
    ReplyCache cache(1 << 20);
    const SignIn at_three{1, 10, 3};
    cache.store(at_three, cache.find(at_three).generation, body("[three]"));
    EXPECT_EQ(*cache.find(at_three).body, "[three]");

    const SignIn at_four{1, 10, 4};
    EXPECT_FALSE(cache.find(at_four).body);
    cache.store(at_four, cache.find(at_four).generation, body("[four]"));
    EXPECT_EQ(*cache.find(at_four).body, "[four]");
    EXPECT_FALSE(cache.find(at_three).body);
}

// One account with a large list and 256 sign-ins: the list is kept once, and replies that
// differ stay within the bytes given, the least recently used going first.
TEST(ReplyCache, StaysWithinItsBytesAndKeepsOneCopyOfAListThatSignInsShare) {
    constexpr std::size_t megabyte = 1024 * 1024;
    ReplyCache cache(4 * megabyte);
    const auto large = std::make_shared<const std::string>(megabyte, 'x');
    for (int sign_in = 1; sign_in <= 256; ++sign_in) {
        const SignIn kim{1, sign_in};
        // Each pull encodes its reply anew: equal texts, not one string.
        cache.store(kim, cache.find(kim).generation, std::make_shared<const std::string>(*large));
    }
    EXPECT_EQ(cache.bytes(), megabyte + 256 * ReplyCache::entry_cost);
    EXPECT_EQ(cache.find(SignIn{1, 1}).body, cache.find(SignIn{1, 256}).body);

    for (int sign_in = 1; sign_in <= 256; ++sign_in) {
        const SignIn lee{2, 1000 + sign_in};
        auto own = std::make_shared<std::string>(megabyte, 'y');
        own->append(std::to_string(sign_in));
        cache.store(lee, cache.find(lee).generation, std::move(own));
        EXPECT_LE(cache.bytes(), 4 * megabyte) << sign_in;
        if (sign_in == 2) {
            cache.find(SignIn{1, 7}); // used again: stays past the other 255 of account 1
        }
        if (sign_in == 3) {
            EXPECT_TRUE(cache.find(SignIn{1, 7}).body);
            EXPECT_FALSE(cache.find(SignIn{1, 8}).body);
        }
    }
    EXPECT_TRUE(cache.find(SignIn{2, 1256}).body);
    EXPECT_FALSE(cache.find(SignIn{2, 1001}).body);
    EXPECT_FALSE(cache.find(SignIn{1, 1}).body);

    cache.invalidate(2);
    cache.invalidate(1);
    EXPECT_EQ(cache.bytes(), 0u);

    // A reply larger than the whole cache is not kept.
    ReplyCache small(1000);
    small.store(lee, small.find(lee).generation, large);
    EXPECT_FALSE(small.find(lee).body);

    ReplyCache off(0);
    off.store(lee, off.find(lee).generation, body("[]"));
    EXPECT_FALSE(off.find(lee).body);
}

} // namespace
