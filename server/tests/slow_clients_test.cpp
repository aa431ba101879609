#include "support/raw_connection.h"
#include "support/service_process.h"
#include "support/temporary_folder.h"
#include "support/test_database.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::database_url_for;
using halvorin::account::testing::RawConnection;
using halvorin::account::testing::RawReply;
using halvorin::account::testing::Reply;
using halvorin::account::testing::ServiceProcess;
using halvorin::account::testing::TemporaryFolder;
using halvorin::account::testing::testing_postgresql;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// What the service must keep to, generous for a busy two-core machine and still far from the
// faults: other clients kept waiting 15 to 30 s and more, a trickled request held for ever, a
// 413 only after a 10-s read timeout. The service itself ends a request not whole after about
// 10 s and a keep-alive connection idle for about 5 s.
constexpr auto prompt = 2s;            // a normal request's answer; a 413 and its close
constexpr auto request_deadline = 30s; // a request that never completes is ended by then
constexpr auto trickle_interval = 3s;  // one byte this often keeps a read timeout from firing
constexpr auto probe_window = 7s;
constexpr auto probe_interval = 500ms;
constexpr auto keep_alive_load = 10s;
// The program's default request threads, given explicitly: the crowds below outnumber them.
constexpr std::size_t threads = 8;
// Another client's address: any of 127/8 reaches a service on 127.0.0.1, and a cap per address
// on the crowd's 127.0.0.1 must leave this one alone.
constexpr const char* other_address = "127.0.0.2";
constexpr const char* too_large = "요청 내용이 너무 큽니다";

// A request held back: its opening sent at once, then one byte of trickle every interval
// (none when trickle is 0).
struct Stall {
    std::string opening;
    char trickle = 0;
};

Stall head_trickled() {
    return {"GET /api/connections HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ", 'a'};
}

// A sign-in reads its whole body before it can answer anything.
Stall body_trickled() {
    return {"POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 1000\r\n\r\n",
            ' '};
}

Stall silent() {
    return {"", 0};
}

std::string outcome(const std::string& request, int status, Milliseconds took) {
    const std::string after = std::to_string(std::lround(took.count())) + " ms";
    return status == 0 ? "no answer to a " + request + " (given up after " + after + ")"
                       : "a " + request + " answered " + std::to_string(status) + " after " + after;
}

std::size_t open_file_limit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<std::size_t>(limit.rlim_cur);
}

// Connections from 127.0.0.1 that each hold back a request until the object goes.
class Stallers {
  public:
    Stallers(int port, const Stall& stall, std::size_t count) {
        for (std::size_t each = 0; each < count; ++each) {
            m_connections.push_back(std::make_unique<RawConnection>(port));
            m_connections.back()->send(stall.opening);
        }
        if (stall.trickle != 0) {
            m_trickling =
                std::thread([this, trickle = stall.trickle] { trickle_until_done(trickle); });
        }
    }
    Stallers(const Stallers&) = delete;
    Stallers& operator=(const Stallers&) = delete;
    ~Stallers() {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_trickling.joinable()) {
            m_trickling.join();
        }
    }

  private:
    void trickle_until_done(char trickle) {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, trickle_interval, [this] { return m_done; })) {
            for (const auto& connection : m_connections) {
                connection->send(std::string_view(&trickle, 1));
            }
        }
    }

    std::vector<std::unique_ptr<RawConnection>> m_connections;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_trickling;
};

json pcs(int round) {
    json list = json::array();
    for (int pc = 1; pc <= 3; ++pc) {
        list.push_back({{"id", "pc-" + std::to_string(pc)},
                        {"name", "사무실 PC " + std::to_string(pc)},
                        {"rustdesk_id", "100 200 30" + std::to_string(pc)},
                        {"password", "pw-" + std::to_string(round)},
                        {"auto_connect", false}});
    }
    return list;
}

// The real program, so that whatever a test leaves stuck in it ends with the process.
class SlowClients : public ::testing::Test {
  protected:
    SlowClients() : m_service(flags(m_folder)) {}

    int port() const { return m_service.port(); }

    // A client from the given loopback address that gives up a little after prompt.
    Api api_from(const char* address, bool keep_alive) const {
        return client_from(address, keep_alive, prompt + 1s);
    }

    // A sign-up before the checks: it takes a password hash, slow on a loaded machine, and is
    // not what the tests time.
    std::string new_account(const std::string& username) const {
        return client_from("127.0.0.1", false, 30s).new_account(username);
    }

  private:
    Api client_from(const char* address, bool keep_alive, std::chrono::seconds patience) const {
        httplib::Client client("127.0.0.1", port());
        client.set_socket_options([address](int socket) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &from.sin_addr);
            ::bind(socket, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        });
        client.set_keep_alive(keep_alive);
        client.set_connection_timeout(prompt);
        client.set_read_timeout(patience);
        client.set_write_timeout(patience);
        return Api(std::move(client));
    }

    static std::vector<std::string> flags(const TemporaryFolder& folder) {
        std::vector<std::string> flags{"--data-dir", (folder.path() / "data").string(), "--threads",
                                       std::to_string(threads)};
        if (testing_postgresql()) {
            flags.insert(flags.end(), {"--database", database_url_for(folder.path())});
        }
        return flags;
    }

    TemporaryFolder m_folder;
    ServiceProcess m_service;
};

struct Crowd {
    const char* what;
    Stall stall;
    std::size_t count;
};

// Connections that hold back their request, more of them than the service has threads, or a
// crowd of idle ones from one address: another client's pulls, one every half second, are each
// answered at once all the while.
TEST_F(SlowClients, OthersAreAnsweredPromptlyBesideRequestsHeldBack) {
    Api elsewhere = api_from(other_address, false);
    const std::string token = new_account("kim");
    // Each connection takes a descriptor here and one in the service.
    const std::size_t crowd = std::min<std::size_t>(200, open_file_limit() / 4);
    const Crowd crowds[] = {
        {"heads trickled a byte at a time", head_trickled(), threads + 4},
        {"bodies trickled a byte at a time", body_trickled(), threads + 4},
        {"idle connections from one address", silent(), crowd},
    };
    for (const Crowd& each : crowds) {
        SCOPED_TRACE(each.what);
        const Stallers held(port(), each.stall, each.count);
        std::vector<Milliseconds> times;
        int status = 200;
        for (const auto until = Clock::now() + probe_window; Clock::now() < until && status == 200;
             std::this_thread::sleep_for(probe_interval)) {
            const auto started = Clock::now();
            status = elsewhere.pull(token).status;
            times.push_back(Clock::now() - started);
        }
        const Milliseconds worst = *std::max_element(times.begin(), times.end());
        std::sort(times.begin(), times.end());
        std::cout << each.count << " " << each.what << ": " << times.size() << " pulls, median "
                  << times[times.size() / 2].count() << " ms, worst " << worst.count() << " ms\n";
        if (status != 200) {
            ADD_FAILURE() << outcome("pull", status, times.back()) << ", pull " << times.size()
                          << " beside " << each.count << " connections";
        } else {
            EXPECT_LT(worst, prompt) << "beside " << each.count << " connections";
        }
    }
}

struct Tally {
    std::size_t replies = 0;
    Milliseconds worst{};
    std::string failure;
};

// Twice as many keep-alive clients as threads, each pushing and pulling without a pause: every
// one of them is answered all the while, none left waiting behind the others' connections.
TEST_F(SlowClients, KeepAliveClientsTwiceTheThreadsAreEachAnsweredPromptly) {
    constexpr std::size_t clients = 2 * threads;
    std::vector<std::string> tokens;
    for (std::size_t client = 0; client < clients; ++client) {
        tokens.push_back(new_account("user-" + std::to_string(client)));
    }
    std::vector<Tally> tallies(clients);
    std::latch ready(clients);
    std::vector<std::thread> running;
    for (std::size_t client = 0; client < clients; ++client) {
        running.emplace_back([&, client] {
            Api api = api_from("127.0.0.1", true);
            Tally& tally = tallies[client];
            ready.arrive_and_wait();
            const auto until = Clock::now() + keep_alive_load;
            for (int round = 0; Clock::now() < until && tally.failure.empty(); ++round) {
                const bool pushing = round % 2 == 0;
                const auto started = Clock::now();
                const Reply reply =
                    pushing ? api.push(tokens[client], pcs(round)) : api.pull(tokens[client]);
                const Milliseconds took = Clock::now() - started;
                tally.worst = std::max(tally.worst, took);
                if (reply.status != 200) {
                    tally.failure = outcome(pushing ? "push" : "pull", reply.status, took);
                } else {
                    ++tally.replies;
                }
            }
        });
    }
    for (std::thread& each : running) {
        each.join();
    }
    std::size_t answered_all = 0;
    std::size_t replies = 0;
    Milliseconds worst{};
    for (std::size_t client = 0; client < clients; ++client) {
        const Tally& tally = tallies[client];
        if (!tally.failure.empty()) {
            ADD_FAILURE() << "client " << client << ", after " << tally.replies
                          << " replies: " << tally.failure;
        } else {
            EXPECT_LT(tally.worst, prompt) << "client " << client;
        }
        answered_all += tally.failure.empty() ? 1 : 0;
        replies += tally.replies;
        worst = std::max(worst, tally.worst);
    }
    std::cout << clients << " keep-alive clients: " << answered_all << " got every reply, "
              << replies << " replies, worst wait " << worst.count() << " ms\n";
}

struct Unfinished {
    const char* what;
    Stall stall;
};

// A request whose head or body never completes is ended within its deadline, however often a
// byte comes; so is a connection that sends nothing or sits idle after a reply. They run side
// by side, so the test lasts as long as the slowest.
TEST_F(SlowClients, ARequestNeverCompletedIsEndedWithinItsDeadline) {
    const std::string token = new_account("kim");
    const Unfinished cases[] = {
        {"a head trickled a byte at a time", head_trickled()},
        {"a body trickled a byte at a time", body_trickled()},
        {"a connection that sends nothing", silent()},
        {"a keep-alive connection idle after a reply",
         {"GET /api/connections HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
              "\r\n\r\n",
          0}},
    };
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (const Unfinished& each : cases) {
        connections.push_back(std::make_unique<RawConnection>(port()));
        connections.back()->send(each.stall.opening);
    }
    const auto started = Clock::now();
    std::vector<std::optional<Milliseconds>> closed_after(std::size(cases));
    auto next_byte = started + trickle_interval;
    while (Clock::now() < started + request_deadline &&
           std::ranges::any_of(closed_after, [](const auto& after) { return !after; })) {
        const bool trickle_now = Clock::now() >= next_byte;
        for (std::size_t each = 0; each < std::size(cases); ++each) {
            if (closed_after[each]) {
                continue;
            }
            if (connections[each]->wait_for_close(0ms)) {
                closed_after[each] = Clock::now() - started;
            } else if (trickle_now && cases[each].stall.trickle != 0) {
                connections[each]->send(std::string_view(&cases[each].stall.trickle, 1));
            }
        }
        if (trickle_now) {
            next_byte += trickle_interval;
        }
        std::this_thread::sleep_for(100ms);
    }
    for (std::size_t each = 0; each < std::size(cases); ++each) {
        if (!closed_after[each]) {
            ADD_FAILURE() << cases[each].what << ": still open after "
                          << std::chrono::seconds(request_deadline).count() << " s";
        } else {
            std::cout << cases[each].what << ": closed after " << closed_after[each]->count()
                      << " ms\n";
        }
    }
}

struct Declared {
    const char* what;
    const char* method;
    const char* path;
    bool signed_in;
};

// A length of 10 GB with no body behind it is refused from the head alone: 413 and the
// connection closed at once, not after waiting for a body that the service would throw away.
TEST_F(SlowClients, ADeclaredLengthFarPastTheLimitIsRefusedAtOnce) {
    Api api = api_from("127.0.0.1", false);
    const std::string token = new_account("kim");
    const Declared requests[] = {
        {"sign-in", "POST", "/api/auth/login", false},
        {"registration", "POST", "/api/auth/register", false},
        {"push", "PUT", "/api/connections/sync", true},
    };
    for (const Declared& sent : requests) {
        SCOPED_TRACE(sent.what);
        RawConnection connection(port());
        std::string head = std::string(sent.method) + " " + sent.path +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Content-Length: 10737418240\r\n";
        if (sent.signed_in) {
            head += "Authorization: Bearer " + token + "\r\n";
        }
        ASSERT_TRUE(connection.send(head + "\r\n"));
        const auto started = Clock::now();
        RawReply reply;
        try {
            reply = connection.read_reply(
                std::chrono::duration_cast<std::chrono::milliseconds>(prompt));
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << error.what() << " (waited " << std::chrono::seconds(prompt).count()
                          << " s)";
            continue;
        }
        const Milliseconds took = Clock::now() - started;
        std::cout << sent.what << " of 10 GB: " << reply.status << " after " << took.count()
                  << " ms, " << (reply.closed ? "closed" : "left open") << "\n";
        EXPECT_EQ(reply.status, 413) << reply.head;
        EXPECT_EQ(json::parse(reply.body, nullptr, false), json({{"error", too_large}}));
        EXPECT_TRUE(reply.closed);
        EXPECT_LT(took, prompt);
    }
    EXPECT_EQ(api.pull(token).status, 200);
}

} // namespace
