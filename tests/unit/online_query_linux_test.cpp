#include "connection/online_states.h"
#include "lib/dispatch.h"
#include "support/test_environment.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace halvorin {
namespace {

using State = OnlineState;

// A server on a free loopback port that gives every connection's request to `answer` and sends
// back what it returns; std::nullopt: it keeps silent until the asker gives up.
class ScriptedServer {
  public:
    using Answer = std::function<std::optional<std::string>(const std::string& request)>;

    explicit ScriptedServer(Answer answer) : m_answer(std::move(answer)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    OnlineServer server() const { return {"127.0.0.1", m_port}; }
    int connections() const { return m_connections; }

  private:
    void serve() {
        for (;;) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            ++m_connections;
            std::string request;
            char chunk[65536];
            // The request's frame tells its own length.
            for (;;) {
                const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
                if (got <= 0) {
                    break;
                }
                request.append(chunk, static_cast<std::size_t>(got));
                const std::size_t header = (static_cast<unsigned char>(request[0]) & 3) + 1;
                std::uint64_t value = 0;
                for (std::size_t i = 0; i < header && i < request.size(); ++i) {
                    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(request[i]))
                             << (8 * i);
                }
                if (request.size() >= header && request.size() >= header + (value >> 2)) {
                    break;
                }
            }
            if (const auto reply = m_answer(request)) {
                (void)::send(connection, reply->data(), reply->size(), MSG_NOSIGNAL);
                ::close(connection);
            } else {
                // Silent: the asker's time runs out first.
                std::this_thread::sleep_for(std::chrono::milliseconds(3500));
                ::close(connection);
            }
        }
    }

    Answer m_answer;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

std::string states_reply(std::string_view states) {
    std::string response = "\x0A" + std::string(1, static_cast<char>(states.size()));
    response += states;
    std::string message = "\xC2\x01" + std::string(1, static_cast<char>(response.size()));
    message += response;
    // Replies here stay under 128 bytes of states: a one- or two-byte header.
    if (message.size() <= 0x3F) {
        return std::string(1, static_cast<char>(message.size() << 2)) + message;
    }
    const std::size_t header = (message.size() << 2) | 1;
    return std::string{static_cast<char>(header & 0xFF), static_cast<char>(header >> 8)} + message;
}

const std::vector<std::string> three{"111", "222", "333"};

TEST(OnlineQuery, TheServersAnswerOrUnknownForWhateverGoesWrong) {
    const std::vector<State> answered{State::Online, State::Offline, State::Online};
    const std::vector<State> unknown(3, State::Unknown);
    const struct {
        const char* what;
        std::optional<std::string> reply;
        std::vector<State> states;
    } cases[] = {
        {"an answer", states_reply("\xA0"), answered},
        {"an empty reply", std::string(), unknown},
        {"garbage", std::string("\x1C\xFF\xFF\xFF\xFF\xFF\xFF\xFF"), unknown},
        {"a length header larger than the reply", states_reply("\xA0").substr(0, 3), unknown},
        {"a reply that never comes", std::nullopt, unknown},
    };
    for (const auto& c : cases) {
        std::string asked;
        ScriptedServer server([&](const std::string& request) {
            asked = request;
            return c.reply;
        });
        EXPECT_EQ(ask_online_states(server.server(), three), c.states) << c.what;
        EXPECT_EQ(asked, encode_online_request(three)) << c.what;
    }
    // A port nobody listens on.
    OnlineServer refused{"127.0.0.1", 0};
    {
        const ScriptedServer gone([](const std::string&) { return std::string(); });
        refused = gone.server();
    }
    EXPECT_EQ(ask_online_states(refused, three), unknown);
}

TEST(OnlineQuery, ALongListIsAskedAThousandAtATime) {
    std::vector<std::string> ids;
    for (int i = 0; i < 1500; ++i) {
        ids.push_back(std::to_string(100000 + i));
    }
    // Every request's first peer is online, the others offline.
    ScriptedServer server([](const std::string& request) {
        const bool full = request.size() > 6000; // 1,000 IDs rather than 500
        return states_reply(std::string(1, '\x80') + std::string(full ? 124 : 62, '\0'));
    });
    const auto states = ask_online_states(server.server(), ids);
    ASSERT_EQ(states.size(), 1500U);
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(states[0], State::Online);
    EXPECT_EQ(states[1], State::Offline);
    EXPECT_EQ(states[1000], State::Online);
    EXPECT_EQ(states[1499], State::Offline);
}

TEST(OnlineQuery, TheCacheAnswersAtOnceAndAsksAgainOnlyWhenDue) {
    ScriptedServer server([](const std::string&) { return states_reply("\xA0"); });
    OnlineStates states(server.server());
    using Time = OnlineStates::Time;
    const std::vector<State> unknown(3, State::Unknown);
    EXPECT_EQ(states.known(three, {}, Time(0)), unknown) << "nothing known yet";
    const std::vector<State> answered{State::Online, State::Offline, State::Online};
    for (int wait = 0; wait < 500 && states.known(three, {}, Time(1000)) != answered; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(states.known(three, {}, Time(5999)), answered);
    EXPECT_EQ(server.connections(), 1) << "not again within six seconds";
    (void)states.known(three, {}, Time(6000));
    for (int wait = 0; wait < 500 && server.connections() < 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.connections(), 2);
}

// Asked with the revision of its last answer, get_online_states names only the PCs whose state
// changed since; with any other, or once the list's PCs changed, it gives every PC.
TEST(OnlineQuery, StatesAskedSinceAnAnswerAreTheChangesSinceIt) {
    std::atomic<int> asked{0};
    // Online, online, then offline.
    ScriptedServer server([&](const std::string&) {
        return states_reply(std::string(1, ++asked < 3 ? '\x80' : '\0'));
    });
    const std::string address = "127.0.0.1:" + std::to_string(server.server().port);
    ::setenv("HALVORIN_ONLINE_QUERY_SERVER", address.c_str(), 1);
    testing::TestEnvironment env;
    GuardedManager manager{env.environment()};
    const auto ok = [&](const nlohmann::json& arguments) {
        const DispatchResult result = dispatch(manager, "get_online_states", arguments);
        EXPECT_EQ(result.kind, DispatchResult::Kind::Success) << result.payload;
        return nlohmann::json::parse(result.payload);
    };
    const std::string id = nlohmann::json::parse(
        dispatch(manager, "add_connection",
                 {{"name", "a"}, {"rustdeskId", "1 1"}, {"autoConnect", false}})
            .payload)["id"];

    const auto first = ok({{"since", 0}});
    EXPECT_EQ(first["whole"], true);
    EXPECT_EQ(first["states"], (nlohmann::json{{id, "online"}}));
    const auto same = ok({{"since", first["revision"]}});
    EXPECT_EQ(same["whole"], false);
    EXPECT_EQ(same["states"], nlohmann::json::object());
    const auto changed = ok({{"since", same["revision"]}});
    EXPECT_EQ(changed["states"], (nlohmann::json{{id, "offline"}}));
    EXPECT_EQ(ok({{"since", first["revision"]}})["whole"], true) << "not the last answer";

    const auto before = ok({{"since", 0}});
    (void)dispatch(manager, "add_connection",
                   {{"name", "b"}, {"rustdeskId", "2"}, {"autoConnect", false}});
    const auto grown = ok({{"since", before["revision"]}});
    EXPECT_EQ(grown["whole"], true);
    EXPECT_EQ(grown["states"].size(), 2U);
    EXPECT_TRUE(ok(nlohmann::json::object()).contains(id)) << "without since, the states alone";
    ::unsetenv("HALVORIN_ONLINE_QUERY_SERVER");
}

} // namespace
} // namespace halvorin
