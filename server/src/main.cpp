/*
 * Starts the program: hands over to the admin command when that is the first argument, otherwise
 * reads the options, then creates, binds and serves the service until it ends. Messages about
 * failures go to stderr, and the exit status tells them apart: 2 for wrong options, 1 for a
 * service that could not be created, bound or served, 0 otherwise.
 */
#include "admin/admin_command.h"
#include "config/options.h"
#include "core/clock.h"
#include "program_version.h"
#include "service.h"
#include "system/shutdown_signals.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

using namespace halvorin::account;

int main(int argc, char* argv[]) {
    if (argc > 1 && std::string_view(argv[1]) == "admin") {
        // Drops the program name, so that "admin" takes its place as argv[0]: three arguments in
        // all arrive as two.
        return run_admin(argc - 1, argv + 1);
    }
    const auto parsed = parse_options(argc, argv);
    if (std::holds_alternative<HelpWanted>(parsed)) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (std::holds_alternative<VersionWanted>(parsed)) {
        std::printf("halvorin-account %s\n", halvorin::program_version);
        return 0;
    }
    if (const auto* wrong = std::get_if<Problem>(&parsed)) {
        std::fprintf(stderr, "halvorin-account: %s\n", wrong->text.c_str());
        return 2;
    }
    const Options& options = std::get<Options>(parsed);

    // Before any thread starts, so that every thread inherits the blocked signals.
    ShutdownSignals signals;
    const SystemClock clock;
    auto service = Service::create(options, clock);
    if (!service) {
        std::fprintf(stderr, "halvorin-account: %s\n", service.problem().text.c_str());
        return 1;
    }
    const auto port = service.value()->bind();
    if (!port) {
        std::fprintf(stderr, "halvorin-account: %s\n", port.problem().text.c_str());
        return 1;
    }
    // A colon occurs in IPv6 addresses only, and those need brackets to keep the port apart: ::1
    // with port 8080 prints as [::1]:8080.
    const bool ipv6 = options.listen_address.find(':') != std::string::npos;
    std::fprintf(stderr, "halvorin-account: listening on %s://%s%s%s:%d%s\n",
                 options.http.tls ? "https" : "http", ipv6 ? "[" : "",
                 options.listen_address.c_str(), ipv6 ? "]" : "", port.value(),
                 options.http.base_path.c_str());
    // A port of 0 means there is no admin listener. The optional admin_listen is dereferenced on
    // the strength of a nonzero port, so the two must agree.
    if (const int admin = service.value()->admin_port(); admin != 0) {
        const std::string& address = options.admin_listen->address;
        const bool admin_ipv6 = address.find(':') != std::string::npos;
        std::fprintf(stderr, "halvorin-account: metrics and health on http://%s%s%s:%d\n",
                     admin_ipv6 ? "[" : "", address.c_str(), admin_ipv6 ? "]" : "", admin);
    }
    std::fflush(stderr);

    signals.on_signal([&service] { service.value()->stop(); },
                      [&service] {
                          // A failed reload is reported and nothing more; it does not end the
                          // program.
                          if (auto reloaded = service.value()->reload(); !reloaded) {
                              std::fprintf(stderr, "halvorin-account: reload: %s\n",
                                           reloaded.problem().text.c_str());
                          } else {
                              std::fprintf(stderr, "halvorin-account: reloaded\n");
                          }
                          std::fflush(stderr);
                      });
    const auto served = service.value()->serve();
    // The callbacks hold the service by reference, and signals, declared earlier, is destroyed
    // after it. Watching therefore ends here, ahead of both returns below, so that no callback
    // reaches a destroyed service.
    signals.stop_watching();
    if (!served) {
        std::fprintf(stderr, "halvorin-account: %s\n", served.problem().text.c_str());
        return 1;
    }
    std::fprintf(stderr, "halvorin-account: stopped\n");
    return 0;
}
