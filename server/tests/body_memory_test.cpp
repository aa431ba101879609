#include "support/raw_connection.h"
#include "support/service_process.h"
#include "support/temporary_folder.h"
#include "support/test_database.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using halvorin::account::testing::database_url_for;
using halvorin::account::testing::RawConnection;
using halvorin::account::testing::RawReply;
using halvorin::account::testing::ServiceProcess;
using halvorin::account::testing::TemporaryFolder;
using halvorin::account::testing::testing_postgresql;

constexpr std::size_t megabyte = 1024 * 1024;

// A field of /proc/PID/status in bytes, such as VmRSS or VmHWM (the peak).
std::size_t memory_of(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoul(line.substr(field.size() + 1)) * 1024;
        }
    }
    throw std::runtime_error("no " + field + " in /proc/" + std::to_string(pid) + "/status");
}

// Lets VmHWM measure from now on (the hashing of passwords peaks at 64 MB by itself).
void reset_peak(int pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

struct Upload {
    const char* what;
    const char* path;
    const char* method;
    bool signed_in;
};

// The program on its own, so that its memory is only its own; 100 MB in chunks to a public and
// to a signed-in endpoint are refused without the service growing by anything like that.
TEST(BodyMemory, ChunkedBodiesFarPastTheCapLeaveTheServiceSmall) {
    TemporaryFolder folder;
    std::vector<std::string> flags{"--data-dir", (folder.path() / "data").string()};
    if (testing_postgresql()) {
        flags.insert(flags.end(), {"--database", database_url_for(folder.path())});
    }
    ServiceProcess service(flags);
    const std::string token = service.api().new_account("kim");
    constexpr std::size_t body_bytes = 100 * megabyte;

    for (const Upload& upload : {Upload{"sign-in", "/api/auth/login", "POST", false},
                                 Upload{"push", "/api/connections/sync", "PUT", true}}) {
        SCOPED_TRACE(upload.what);
        reset_peak(service.pid());
        const std::size_t before = memory_of(service.pid(), "VmRSS");
        RawConnection connection(service.port());
        std::string head = std::string(upload.method) + " " + upload.path +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Transfer-Encoding: chunked\r\n";
        if (upload.signed_in) {
            head += "Authorization: Bearer " + token + "\r\n";
        }
        ASSERT_TRUE(connection.send(head + "\r\n"));
        const std::size_t taken = connection.send_chunks(body_bytes);
        const RawReply reply = connection.read_reply();
        const std::size_t peak = memory_of(service.pid(), "VmHWM");

        EXPECT_EQ(reply.status, 413) << reply.head;
        EXPECT_TRUE(reply.closed);
        EXPECT_LT(taken, body_bytes / 2) << "the service went on reading";
        EXPECT_LT(peak - std::min(peak, before), 16 * megabyte);
        std::cout << upload.what << ": " << taken / megabyte << " MB of " << body_bytes / megabyte
                  << " MB taken; service " << before / megabyte << " MB before, peak "
                  << peak / megabyte << " MB\n";
    }
    EXPECT_EQ(service.api().sign_in("kim", "pass1234").status, 200);
}

} // namespace
