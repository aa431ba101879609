// The authenticator-app second step: the codes themselves, and the endpoints that turn it on,
// sign in with it and turn it off.
#include "crypto/totp.h"
#include "support/database_peek.h"
#include "support/running_service.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using halvorin::account::base32;
using halvorin::account::TimePoint;
using halvorin::account::totp_code;
using halvorin::account::totp_matching_step;
using halvorin::account::totp_step_at;
using halvorin::account::testing::Api;
using halvorin::account::testing::count_rows;
using halvorin::account::testing::raw_database_bytes;
using halvorin::account::testing::Reply;
using halvorin::account::testing::RunningService;
using Bytes = std::vector<unsigned char>;

// Makes a time point from seconds since the epoch, so that a test can pick its moment instead of
// using the real time.
TimePoint at(long long seconds) {
    return TimePoint(std::chrono::seconds(seconds));
}

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Turns the secret shown to the user back into bytes, so that the tests can compute codes as an
// app does. It expects upper-case text without padding. Each character adds 5 bits and each full 8
// bits give a byte; a rest of fewer than 8 is dropped. For "MY", 12 and 24 make 408 in 10 bits,
// and 408 >> 2 is 102, the letter f.
Bytes from_base32(std::string_view text) {
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    Bytes bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        // Bits already given out move up and finally fall off the top of the unsigned buffer. The
        // mask below cuts them off before that, so they never reach a byte.
        buffer = (buffer << 5) | static_cast<std::uint32_t>(alphabet.find(c));
        bits += 5;
        if (bits >= 8) {
            bytes.push_back(static_cast<unsigned char>((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    return bytes;
}

// RFC 6238, appendix B: the SHA-1 rows, eight digits.
TEST(Totp, GivesTheCodesOfTheRfcTestVectors) {
    const Bytes secret = bytes_of("12345678901234567890");
    const struct {
        long long seconds;
        const char* code;
    } vectors[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
    };
    for (const auto& vector : vectors) {
        // The last moment lies past what a time point of the system clock holds.
        const std::int64_t step = vector.seconds / 30;
        EXPECT_EQ(totp_code(secret, step, 8), vector.code) << vector.seconds;
        // Six digits are the last six of eight.
        EXPECT_EQ(totp_code(secret, step), std::string(vector.code).substr(2));
    }
    // A step is 30 seconds, rounded down: 1111111109 / 30 is 37037036 with 29 seconds left over,
    // and 59 / 30 is 1.
    EXPECT_EQ(totp_step_at(at(1111111109)), 37037036);
    EXPECT_EQ(totp_step_at(at(59)), 1);
    EXPECT_EQ(base32(bytes_of("12345678901234567890")), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    // One byte is 8 bits, filled up to 10 for two characters, and no "=" is appended. The 20 bytes
    // above are 160 bits, which fill 32 characters exactly.
    EXPECT_EQ(base32(bytes_of("f")), "MY");
}

TEST(Totp, TakesOneStepOfSkewEitherWayAndNothingElse) {
    const Bytes secret = bytes_of("12345678901234567890");
    // This moment is the first second of step 60000000. With the secret and the time both fixed,
    // the codes compared below are the same on every run.
    const TimePoint now = at(1'800'000'000);
    const std::int64_t step = totp_step_at(now);
    for (const std::int64_t off : {-1, 0, 1}) {
        // The answer is the step whose code matched and not just a yes, which lets a caller
        // remember the step that was used.
        EXPECT_EQ(totp_matching_step(secret, totp_code(secret, step + off), now), step + off);
    }
    for (const std::int64_t off : {-3, -2, 2, 3}) {
        EXPECT_FALSE(totp_matching_step(secret, totp_code(secret, step + off), now)) << off;
    }
    // Covers no text, one digit too few, one too many, and the right length without digits.
    for (const char* wrong : {"", "12345", "1234567", "abcdef"}) {
        EXPECT_FALSE(totp_matching_step(secret, wrong, now)) << wrong;
    }
}

// Gives each test its own service with one account, "kim", whose second step is still off. The
// service's clock stands under the test's control, so codes, tickets and blocks age only when a
// test moves it.
class SecondStep : public ::testing::Test {
  protected:
    // The token comes from creating the account, before a second step exists. The tests use it to
    // turn the step on and off without signing in again.
    SecondStep() : m_api(m_service) { m_token = m_api.new_account("kim", "pass1234"); }

    // The code that the operator's app shows now, or `steps` steps from now.
    std::string code(int steps = 0) {
        // Reads the clock of the service and not that of the system, so the code follows each
        // advance of it. Before m_secret is set the result means nothing to the service.
        return totp_code(m_secret, totp_step_at(m_service.clock().now()) + steps);
    }

    // Turns the second step on and answers the recovery codes.
    std::vector<std::string> turn_on() {
        const Reply setup = m_api.call("POST", "/auth/totp/setup", m_token);
        EXPECT_EQ(setup.status, 200) << setup.body;
        // The secret must be stored before code() is called for the next request. That request
        // spends the code of the current step, so a test that signs in with an app code afterwards
        // has to move the clock first.
        m_secret = from_base32(setup.body.value("secret", ""));
        const Reply enabled = m_api.call("POST", "/auth/totp/enable", m_token, {{"code", code()}});
        EXPECT_EQ(enabled.status, 200) << enabled.body;
        return enabled.body.value("recovery_codes", std::vector<std::string>());
    }

    // The ticket of a sign-in that waits for its second step.
    std::string ticket() {
        const Reply first = m_api.sign_in("kim", "pass1234");
        // A helper that returns a value cannot use ASSERT, so failures are recorded and the call
        // goes on. A missing ticket then comes back as an empty text.
        EXPECT_EQ(first.status, 200) << first.body;
        EXPECT_EQ(first.body.value("second_step", false), true) << first.body;
        EXPECT_FALSE(first.body.contains("token"));
        return first.body.value("ticket", "");
    }

    Reply second(const std::string& ticket, const std::string& code) {
        // The request carries no token, since the caller is not signed in yet. The ticket alone
        // tells which sign-in it completes.
        return m_api.call("POST", "/auth/login/second", "", {{"ticket", ticket}, {"code", code}});
    }

    // Thirty seconds are exactly one step, so code() gives the next code and the one before it
    // becomes code(-1).
    void later() { m_service.clock().advance(std::chrono::seconds(30)); }

    // Declared before m_api, which is built from it: members are made in the order of their
    // declaration and destroyed in reverse.
    RunningService m_service;
    Api m_api;
    std::string m_token;
    Bytes m_secret;
};

TEST_F(SecondStep, SetUpGivesTheSecretAsTextAndAsAnAppsUri) {
    const Reply setup = m_api.call("POST", "/auth/totp/setup", m_token);
    ASSERT_EQ(setup.status, 200) << setup.body;
    const std::string secret = setup.body["secret"];
    // 32 characters of 5 bits each are 160 bits, a secret of 20 bytes.
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_EQ(setup.body["otpauth_uri"], "otpauth://totp/Halvorin%20Manager:kim?secret=" + secret +
                                             "&issuer=Halvorin%20Manager&algorithm=SHA1&digits=6"
                                             "&period=30");
    // Until a first code confirms it, sign-in needs no second step.
    EXPECT_TRUE(m_api.sign_in("kim", "pass1234").body.contains("token"));
    // The secret is sealed at rest.
    const Bytes raw = from_base32(secret);
    // A database may hold or show the bytes as hex text instead of raw, so both forms are searched
    // for.
    std::string hex;
    for (const unsigned char byte : raw) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 0xf];
    }
    const std::string stored = raw_database_bytes(m_service.options());
    EXPECT_EQ(stored.find(std::string(raw.begin(), raw.end())), std::string::npos);
    EXPECT_EQ(stored.find(hex), std::string::npos);
}

TEST_F(SecondStep, SignInWithACodeGivesATokenAndEachCodeServesOnce) {
    const auto recovery = turn_on();
    ASSERT_EQ(recovery.size(), 10u);
    // A set drops duplicates, so a size of 10 shows that the ten codes all differ.
    EXPECT_EQ(std::set<std::string>(recovery.begin(), recovery.end()).size(), 10u);

    // The code that turned it on is spent.
    const std::string waiting = ticket();
    // The clock has not moved since turn_on(), so this is the very code that confirmed the setup.
    // The refusal does not use up the ticket: the same one succeeds one step later.
    const Reply reused = second(waiting, code());
    EXPECT_EQ(reused.status, 401);
    EXPECT_EQ(reused.body["error"], "인증 코드가 올바르지 않습니다");
    later();
    const Reply signed_in = second(waiting, code());
    ASSERT_EQ(signed_in.status, 200) << signed_in.body;
    EXPECT_EQ(signed_in.body["username"], "kim");
    EXPECT_EQ(m_api.pull(signed_in.body["token"]).status, 200);
    // A ticket serves one sign-in, and a code one too, even a step earlier than the last used.
    EXPECT_EQ(second(waiting, code(1)).status, 401);
    EXPECT_EQ(second(ticket(), code()).status, 401);
    // This code is within the accepted skew, but its step lies before the last one used. An
    // accepted step therefore rules out itself and all earlier ones. The four refusals in this
    // test stay below the five that WrongCodesCountInTheSignInThrottle needs for a block; more of
    // them here could bring 429 instead of 401.
    EXPECT_EQ(second(ticket(), code(-1)).status, 401);
    // A clock one step ahead is taken.
    EXPECT_EQ(second(ticket(), code(1)).status, 200);
}

TEST_F(SecondStep, RecoveryCodesServeOnceEachTypedAnyhow) {
    const auto recovery = turn_on();
    // The clock is not moved after turn_on(), because a recovery code does not depend on the time
    // step that was spent there.
    const Reply first = second(ticket(), recovery[0]);
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(second(ticket(), recovery[0]).status, 401);
    std::string typed;
    for (const char c : recovery[1]) {
        if (c != '-') {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF.
            typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    EXPECT_EQ(second(ticket(), typed).status, 200);
    // A text in the dashed form that was never issued is refused like a used one.
    EXPECT_EQ(second(ticket(), "AAAAA-AAAAA").status, 401);
}

TEST_F(SecondStep, ATicketLivesFiveMinutes) {
    turn_on();
    const std::string waiting = ticket();
    // Exactly five minutes are already too late: the ticket is valid only before that moment. The
    // clock also moves ten steps, so the code is a new one and the refusal must come from the
    // ticket, as its different message shows.
    m_service.clock().advance(std::chrono::minutes(5));
    const Reply expired = second(waiting, code());
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.body["error"], "인증 시간이 지났습니다. 다시 로그인하세요");
    EXPECT_EQ(second("not-a-ticket", code()).status, 401);
    // The right password alone never answers a token.
    later();
    EXPECT_EQ(second(ticket(), code()).status, 200);
}

TEST_F(SecondStep, WrongCodesCountInTheSignInThrottle) {
    turn_on();
    // Without this step the correct code used below would already be spent, and its refusal would
    // say nothing about the throttle.
    later();
    const std::string waiting = ticket();
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(second(waiting, "000000").status, 401) << attempt;
    }
    // The code and the ticket are both good here, so 429 shows that the five failures before it
    // block the attempt. The password step shares the same count and is blocked as well.
    const Reply blocked = second(waiting, code());
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(m_api.sign_in("kim", "pass1234").status, 429);
    // Five minutes end the block and also the old ticket, so the last sign-in has to start with a
    // new one.
    m_service.clock().advance(std::chrono::minutes(5));
    EXPECT_EQ(second(ticket(), code()).status, 200);
}

TEST_F(SecondStep, TurningItOnAndOffNeedsTheRightCodeAndPassword) {
    // With no setup begun there is nothing to confirm, and with the second step off there is
    // nothing to turn off. Both are conflicts with the account's state, answered 409 whatever the
    // code is.
    EXPECT_EQ(m_api.call("POST", "/auth/totp/enable", m_token, {{"code", "123456"}}).status, 409);
    EXPECT_EQ(m_api
                  .call("POST", "/auth/totp/disable", m_token,
                        {{"password", "pass1234"}, {"code", "123456"}})
                  .status,
              409);
    const Reply setup = m_api.call("POST", "/auth/totp/setup", m_token);
    m_secret = from_base32(setup.body.value("secret", ""));
    // Two steps ahead is just outside the one step of skew. The answer is 403 and not 401 because
    // the token is valid and only the code is wrong. The setup survives this, as the right code
    // then confirms the same secret.
    const Reply wrong = m_api.call("POST", "/auth/totp/enable", m_token, {{"code", code(2)}});
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.body["error"], "인증 코드가 올바르지 않습니다");
    ASSERT_EQ(m_api.call("POST", "/auth/totp/enable", m_token, {{"code", code()}}).status, 200);
    // A new setup is refused while the second step is on, so a token alone cannot replace the
    // secret in use.
    EXPECT_EQ(m_api.call("POST", "/auth/totp/setup", m_token).status, 409);

    later();
    const struct {
        const char* password;
        std::string code;
        int status;
    } refusals[] = {
        {"wrong", code(), 403},
        {"pass1234", "000000", 403},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(m_api
                      .call("POST", "/auth/totp/disable", m_token,
                            {{"password", refusal.password}, {"code", refusal.code}})
                      .status,
                  refusal.status);
    }
    // A missing code is a malformed request and gets 400, unlike a wrong one.
    EXPECT_EQ(m_api.call("POST", "/auth/totp/disable", m_token, {{"password", "pass1234"}}).status,
              400);
    const Reply off = m_api.call("POST", "/auth/totp/disable", m_token,
                                 {{"password", "pass1234"}, {"code", code()}});
    EXPECT_EQ(off.status, 200) << off.body;
    EXPECT_TRUE(m_api.sign_in("kim", "pass1234").body.contains("token"));
    // The unused recovery codes go together with the second step, so none of them can serve after
    // it is turned on again.
    EXPECT_EQ(count_rows(m_service.options(), "recovery_codes"), 0);
    for (const char* path : {"/auth/totp/setup", "/auth/totp/enable", "/auth/totp/disable"}) {
        // Without a token each path answers 401, even where the state of the account would
        // otherwise give 409.
        EXPECT_EQ(m_api.call("POST", path, "", {{"code", "123456"}}).status, 401) << path;
    }
}

// The sign-in that the second step completes stands for the machine that its first step named.
TEST_F(SecondStep, TheTicketKeepsTheMachineOfItsSignIn) {
    turn_on();
    later();
    const std::string machine = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const Reply first = m_api.sign_in_on(machine, "kim", "pass1234");
    ASSERT_EQ(first.body.value("second_step", false), true);
    const Reply done = second(first.body["ticket"], code());
    ASSERT_EQ(done.status, 200) << done.body;
    // The count is taken after the first full sign-in and only compared with itself later, so it
    // does not matter how many machines creating the account has left.
    const long long machines = count_rows(m_service.options(), "machines");
    later();
    const Reply again = m_api.sign_in_on(machine, "kim", "pass1234");
    ASSERT_EQ(second(again.body["ticket"], code()).status, 200);
    // If the ticket lost the machine named with the password, the second sign-in could not be
    // matched to the first and would add a row.
    EXPECT_EQ(count_rows(m_service.options(), "machines"), machines);
}

} // namespace
