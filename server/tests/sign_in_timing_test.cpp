#include "support/running_service.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::RunningService;
using Duration = std::chrono::duration<double, std::milli>;

Duration median(std::vector<Duration> times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// A wrong password for a name that exists and any password for one that does not take the
// same time, so timing cannot tell which names exist. Tries alternate, each from another
// address so that no throttle steps in; the medians are compared by a generous ratio, as the
// machine may be busy with other work.
TEST(SignInTiming, AnUnknownNameTakesAsLongAsAWrongPassword) {
    RunningService service([](auto& options) { options.http.proxy_header = "X-Real-IP"; });
    Api api(service);
    api.new_account("kim", "right-password");
    constexpr int tries = 24;
    std::vector<Duration> known;
    std::vector<Duration> unknown;
    for (int attempt = 0; attempt < 2 * tries; ++attempt) {
        const bool exists = attempt % 2 == 0;
        const httplib::Headers from{{"X-Real-IP", "10.1." + std::to_string(attempt / 250) + "." +
                                                      std::to_string(attempt % 250)}};
        const auto started = std::chrono::steady_clock::now();
        const int status = api.sign_in(exists ? "kim" : "nobody-" + std::to_string(attempt),
                                       "wrong-password", from)
                               .status;
        (exists ? known : unknown).push_back(std::chrono::steady_clock::now() - started);
        ASSERT_EQ(status, 401) << attempt;
    }
    const Duration known_median = median(known);
    const Duration unknown_median = median(unknown);
    std::cout << "median sign-in: known name " << known_median.count() << " ms, unknown name "
              << unknown_median.count() << " ms\n";
    EXPECT_GT(unknown_median, known_median / 3);
    EXPECT_LT(unknown_median, known_median * 3);
}

} // namespace
