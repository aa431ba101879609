/*
 * Decides from the argument list alone whether the program answers in text or goes on to open its
 * window. Help and version fill `output` with status 0; arguments it does not accept fill `errors`
 * with a reason and the usage text, with status 2. An empty optional leaves the start to the
 * window.
 */
#include "lib/manager_command_line.h"

#include "program_version.h"

namespace halvorin {

namespace {

constexpr int manager_exit_refusal = 2;

constexpr const char* manager_usage = R"(usage:
  halvorin-manager
  halvorin-manager --help
  halvorin-manager --version

Opens the window of Halvorin Manager, the operator's list of remote PCs reached through
the RustDesk client. halvorin-cli runs the same commands without a window.

  --automation   lets a WebDriver test drive the window (Linux)
)";

} // namespace

std::optional<WindowlessAnswer> answer_without_window(const std::vector<std::string>& arguments) {
    // An empty list passes here too, so `arguments[1]` below is there to read.
    if (arguments.size() < 2) {
        return std::nullopt;
    }
    const std::string& first = arguments[1];
    // An option counts only when it stands alone: `--help --version` makes a list of three, skips
    // this block and is refused as "too many arguments".
    if (arguments.size() == 2) {
        if (first == "--help" || first == "-h") {
            return WindowlessAnswer{.status = 0, .output = manager_usage, .errors = {}};
        }
        if (first == "--version") {
            return WindowlessAnswer{.status = 0,
                                    .output =
                                        std::string("halvorin-manager ") + program_version + '\n',
                                    .errors = {}};
        }
        // The window shell reads this one itself.
        if (first == "--automation") {
            return std::nullopt;
        }
    }
    std::string refusal = "halvorin-manager: ";
    refusal += arguments.size() == 2 ? "unknown argument " + first : "too many arguments";
    refusal += "\n\n";
    refusal += manager_usage;
    return WindowlessAnswer{
        .status = manager_exit_refusal, .output = {}, .errors = std::move(refusal)};
}

} // namespace halvorin
