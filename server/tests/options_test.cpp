/*
 * Feeds command lines to parse_options and checks which of four outcomes comes back: filled
 * Options, a request for help, a request for the version, or a Problem with a text. The option
 * tests go through the local parse helper, while the duration test calls parse_duration directly.
 * Refusals are recognised by searching the text for an expected flag or phrase. Defaults can come
 * from the environment, so two tests change it around their calls, and other cases usually name a
 * folder or key file to stay independent of it.
 */
#include "config/duration_text.h"
#include "config/options.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace halvorin::account;
using namespace std::chrono_literals;

// Takes the vector by value, so the program name can be put in front without changing the caller's
// table rows. The count passed on includes that name: {"--port", "1"} arrives as three arguments.
std::variant<Options, HelpWanted, VersionWanted, Problem>
parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "halvorin-account");
    return parse_options(static_cast<int>(arguments.size()), arguments.data());
}

TEST(Options, DefaultsServeThePageOnLoopbackFromTheUsersDataFolder) {
    ::setenv("XDG_DATA_HOME", "/home/op/.data", 1);
    // The variable exists only during this call and the expectations run after it is gone, so both
    // paths must have been worked out while parsing.
    const auto parsed = parse({});
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const Options& options = std::get<Options>(parsed);
    EXPECT_EQ(options.listen_address, "127.0.0.1");
    EXPECT_EQ(options.port, 8787);
    EXPECT_EQ(options.http.base_path, "/api");
    EXPECT_EQ(options.database, "/home/op/.data/halvorin-account/accounts.sqlite3");
    EXPECT_EQ(options.key_file, "/home/op/.data/halvorin-account/secret.key");
    EXPECT_EQ(options.token_lifetime, std::chrono::hours(24 * 30));
    EXPECT_EQ(options.http.allowed_origins, std::vector<std::string>{"halvorin://app"});
    EXPECT_FALSE(options.http.tls);
}

TEST(Options, FlagsInBothFormsSetTheirValues) {
    const auto parsed = parse({"--listen",
                               "0.0.0.0",
                               "--port=9000",
                               "--base-path",
                               "",
                               "--data-dir",
                               "/srv/acc",
                               "--key-file=/etc/acc.key",
                               "--token-lifetime",
                               "12h",
                               "--allow-origin",
                               "http://127.0.0.1:5173",
                               "--tls-cert",
                               "c.pem",
                               "--tls-key",
                               "k.pem",
                               "--proxy-header",
                               "X-Real-IP",
                               "--threads",
                               "2",
                               "--max-connections-per-address",
                               "3",
                               "--max-pcs",
                               "10",
                               "--reply-cache",
                               "0"});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const Options& options = std::get<Options>(parsed);
    EXPECT_EQ(options.listen_address, "0.0.0.0");
    EXPECT_EQ(options.port, 9000);
    EXPECT_EQ(options.http.base_path, "");
    EXPECT_EQ(options.database, "/srv/acc/accounts.sqlite3");
    EXPECT_EQ(options.key_file, "/etc/acc.key");
    EXPECT_EQ(options.token_lifetime, 12h);
    // --allow-origin adds to the built-in origin instead of replacing it, and vector equality also
    // fixes their order.
    EXPECT_EQ(options.http.allowed_origins,
              (std::vector<std::string>{"halvorin://app", "http://127.0.0.1:5173"}));
    ASSERT_TRUE(options.http.tls);
    EXPECT_EQ(options.http.tls->certificate, "c.pem");
    EXPECT_EQ(options.http.proxy_header, "X-Real-IP");
    EXPECT_EQ(options.http.threads, 2u);
    EXPECT_EQ(options.max_connections, 10u);
    EXPECT_EQ(options.http.max_connections_per_address, 3u);
    EXPECT_EQ(options.reply_cache_bytes, 0u);
}

TEST(Options, BadValuesAreRefusedWithTheFlagNamed) {
    // The first entry of a row is both the flag under test and the text that the problem must
    // contain, so a new row has to start with the flag at fault.
    const std::vector<std::vector<const char*>> cases = {
        {"--port", "-1"},
        {"--port", "8080x"},
        {"--base-path", "api"},
        {"--base-path", "/api/"},
        {"--base-path", "/a?b"},
        {"--token-lifetime", "0"},
        {"--token-lifetime", "3w"},
        {"--threads", "0"},
        {"--max-connections-per-address", "0"},
        {"--allow-origin", "a b"},
        {"--tls-key", "k.pem"},
        {"--listen"},
        {"--max-body", "1e6"},
        {"--reply-cache", "64MB"},
        {"--reply-cache", "-1"},
        {"--database-url", "/srv/acc/accounts.sqlite3"},
        {"--database-url", "mysql://db/halvorin"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        auto with_folder = arguments;
        with_folder.insert(with_folder.end(), {"--data-dir", "/srv/acc"});
        // A lone --listen tests a missing value, so nothing may follow it, or --data-dir would
        // stand where the address belongs. The other rows get a folder so that the lack of a
        // default one cannot cause the refusal.
        const auto parsed = parse(arguments.size() == 1 ? arguments : with_folder);
        ASSERT_TRUE(std::holds_alternative<Problem>(parsed));
        EXPECT_NE(std::get<Problem>(parsed).text.find(arguments.front()), std::string::npos)
            << std::get<Problem>(parsed).text;
    }
    // Help and version win even after an ordinary flag, and come back as their own alternatives
    // rather than as Options.
    EXPECT_TRUE(std::holds_alternative<HelpWanted>(parse({"--port", "1", "--help"})));
    EXPECT_TRUE(std::holds_alternative<VersionWanted>(parse({"--port", "1", "--version"})));
}

// Passwords never travel in clear past this machine by accident, and a proxy header that no
// peer could ever be trusted to send is a mistake of the command line.
TEST(Options, ExposedListeningNeedsTlsOrPlainHttpAskedForAndAProxyHeaderAReachableProxy) {
    struct Case {
        std::vector<const char*> arguments;
        const char* refusal;
    };
    const Case cases[] = {
        {{"--listen", "0.0.0.0"}, "--allow-plain-http"},
        {{"--listen", "192.0.2.10"}, "--allow-plain-http"},
        {{"--listen", "::"}, "--allow-plain-http"},
        {{"--listen", "accounts.example.com"}, "--allow-plain-http"},
        {{"--listen", "0.0.0.0", "--allow-plain-http"}, nullptr},
        {{"--listen", "0.0.0.0", "--tls-cert", "c.pem", "--tls-key", "k.pem"}, nullptr},
        {{"--listen", "::1"}, nullptr},
        {{"--listen", "127.0.0.2"}, nullptr},
        {{"--listen", "localhost"}, nullptr},
        {{"--proxy-header", "X-Real-IP", "--trusted-proxy", "10.0.0.0/8"}, "--proxy-header"},
        {{"--listen", "::1", "--proxy-header", "X-Real-IP", "--trusted-proxy", "127.0.0.1"},
         "--proxy-header"},
        {{"--listen", "0.0.0.0", "--allow-plain-http", "--proxy-header", "X-Real-IP",
          "--trusted-proxy", "fd00::/8"},
         "--proxy-header"},
        {{"--trusted-proxy", "10.0.0.0/8"}, "--trusted-proxy needs --proxy-header"},
        {{"--trusted-proxy", "10.0.0.0/33"}, "--trusted-proxy"},
        {{"--proxy-header", "X-Real-IP"}, nullptr},
        {{"--proxy-header", "X-Real-IP", "--trusted-proxy", "127.0.0.1"}, nullptr},
        {{"--listen", "0.0.0.0", "--allow-plain-http", "--proxy-header", "X-Forwarded-For",
          "--trusted-proxy", "10.0.0.0/8", "--trusted-proxy", "192.0.2.1"},
         nullptr},
    };
    for (const Case& item : cases) {
        auto arguments = item.arguments;
        arguments.insert(arguments.end(), {"--data-dir", "/srv/acc"});
        const auto parsed = parse(arguments);
        SCOPED_TRACE(item.arguments[1]);
        if (item.refusal == nullptr) {
            // The streamed text is evaluated only when the expectation fails, so std::get does not
            // throw for a row that was accepted.
            EXPECT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<Problem>(parsed).text;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Problem>(parsed));
        EXPECT_NE(std::get<Problem>(parsed).text.find(item.refusal), std::string::npos)
            << std::get<Problem>(parsed).text;
    }
    const auto trusted =
        parse({"--listen", "10.0.0.5", "--allow-plain-http", "--proxy-header", "X-Forwarded-For",
               "--trusted-proxy", "10.0.0.0/8", "--ipv6-prefix", "56", "--data-dir", "/srv/acc"});
    ASSERT_TRUE(std::holds_alternative<Options>(trusted));
    ASSERT_EQ(std::get<Options>(trusted).http.trusted_proxies.size(), 1u);
    EXPECT_EQ(std::get<Options>(trusted).http.ipv6_prefix, 56u);
    // K multiplies by 1024, so 512K gives 524288 bytes, whereas the two-letter unit in 64MB is
    // refused above.
    const auto cache = parse({"--reply-cache", "512K", "--data-dir", "/srv/acc"});
    EXPECT_EQ(std::get<Options>(cache).reply_cache_bytes, 512u * 1024);
    EXPECT_NE(usage_text().find("--allow-plain-http"), std::string::npos);
}

TEST(Options, APostgresqlUrlChoosesTheSharedStoreAndNeedsNoDataFolderForIt) {
    struct Case {
        std::vector<const char*> arguments;
        std::string url;
    };
    // The URL must come through unchanged. In the second row the flag has to be split at its first
    // equals sign only, because sslmode=require contains another.
    const Case cases[] = {
        {{"--database", "postgresql://halvorin@db/halvorin"}, "postgresql://halvorin@db/halvorin"},
        {{"--database=postgres://db/h?sslmode=require"}, "postgres://db/h?sslmode=require"},
        {{"--database-url", "postgresql:///h?host=/run/postgresql"},
         "postgresql:///h?host=/run/postgresql"},
    };
    // Without HOME nor XDG_DATA_HOME there is no default folder, and none is needed.
    const char* home = std::getenv("HOME");
    // Copied before unsetenv, because the pointer from getenv need not stay valid once the
    // variable is removed.
    const std::string saved_home = home == nullptr ? "" : home;
    ::unsetenv("HOME");
    for (const Case& item : cases) {
        auto arguments = item.arguments;
        // The key remains a file even with a shared store, and its default place is in the data
        // folder, so it is named here to do without that folder.
        arguments.insert(arguments.end(), {"--key-file", "/etc/acc.key"});
        const auto parsed = parse(arguments);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << item.url;
        EXPECT_EQ(std::get<Options>(parsed).database_url, item.url);
        EXPECT_TRUE(std::get<Options>(parsed).database.empty());
    }
    ::setenv("HOME", saved_home.c_str(), 1);
    // A path is a SQLite file, as before.
    const auto file = parse({"--database", "/srv/acc.sqlite3", "--key-file", "/etc/acc.key"});
    ASSERT_TRUE(std::holds_alternative<Options>(file));
    EXPECT_EQ(std::get<Options>(file).database, "/srv/acc.sqlite3");
    EXPECT_EQ(std::get<Options>(file).database_url, "");
}

TEST(Options, DurationsTakeTheirUnits) {
    EXPECT_EQ(parse_duration("90"), 90s);
    EXPECT_EQ(parse_duration("90s"), 90s);
    EXPECT_EQ(parse_duration("15m"), 15min);
    EXPECT_EQ(parse_duration("12h"), 12h);
    EXPECT_EQ(parse_duration("30d"), std::chrono::hours(720));
    // Signs, fractions, leading blanks and a unit without a number are refused. The last entry is
    // refused for its size, although its roughly 8.64e15 seconds would fit in a signed 64-bit
    // count.
    for (const char* bad : {"", "d", "-5m", "1.5h", " 5s", "99999999999d"}) {
        EXPECT_FALSE(parse_duration(bad)) << bad;
    }
}

} // namespace

namespace {

TEST(Options, TheAdminPortIsOnLoopbackByDefaultAndTakesHostAndPortOrOff) {
    const auto defaults = parse({"--data-dir", "/srv/acc"});
    ASSERT_TRUE(std::holds_alternative<Options>(defaults));
    const auto& standard = std::get<Options>(defaults).admin_listen;
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->address, "127.0.0.1");
    EXPECT_EQ(standard->port, 8788);

    // Two fields express three outcomes: a taken pair is accepted with that address, off is
    // accepted and leaves admin_listen empty, and neither one means refused.
    struct Case {
        const char* value;
        std::optional<std::pair<std::string, int>> taken; // nothing: refused
        bool off = false;
    };
    // An IPv6 host needs brackets, since the port in ::1:8788 cannot be told from the address, and
    // the stored address has them removed. Port 0 is accepted, 70000 lies above 65535, and a port
    // or a host alone is not enough.
    const std::vector<Case> cases = {
        {"10.1.2.3:9100", std::pair<std::string, int>{"10.1.2.3", 9100}},
        {"[::1]:8788", std::pair<std::string, int>{"::1", 8788}},
        {"127.0.0.1:0", std::pair<std::string, int>{"127.0.0.1", 0}},
        {"off", std::nullopt, true},
        {"8788", std::nullopt},
        {":8788", std::nullopt},
        {"::1:8788", std::nullopt},
        {"[::1]8788", std::nullopt},
        {"127.0.0.1:70000", std::nullopt},
        {"127.0.0.1:", std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.value);
        const auto parsed = parse({"--admin-listen", each.value, "--data-dir", "/srv/acc"});
        if (!each.taken && !each.off) {
            ASSERT_TRUE(std::holds_alternative<Problem>(parsed));
            EXPECT_NE(std::get<Problem>(parsed).text.find("--admin-listen must be HOST:PORT"),
                      std::string::npos);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Options>(parsed));
        const auto& listen = std::get<Options>(parsed).admin_listen;
        if (each.off) {
            EXPECT_FALSE(listen);
        } else {
            ASSERT_TRUE(listen);
            EXPECT_EQ(listen->address, each.taken->first);
            EXPECT_EQ(listen->port, each.taken->second);
        }
    }
}

} // namespace
