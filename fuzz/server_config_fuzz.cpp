#include "connection/server_config.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using halvorin::ServerSettings;

const ServerSettings settings{"198.51.100.23", "q2NQ3Fh3CqbVZ3QvC9yJ2mX8k8R4p1W6tT0aB7cD5eE="};
const std::string rendezvous = "rendezvous_server = '198.51.100.23'";
const std::string custom = "custom-rendezvous-server = '198.51.100.23'";
const std::string relay = "relay-server = '198.51.100.23'";
const std::string key = "key = '" + settings.key + "'";

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// The settings file's lines: a carriage return goes with the line feed after it.
std::vector<std::string_view> file_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
    }
    return lines;
}

// The lines that were joined with line feeds.
std::vector<std::string_view> joined_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(end + 1);
    }
}

// Whether a line may begin, trimmed and lower-cased, with one of `letters`: apart from the
// letters themselves only the Kelvin sign lower-cases to one ("k").
bool may_start_like(std::string_view line, std::string_view letters) {
    if (line.find_first_of(letters) != std::string_view::npos) {
        return true;
    }
    return letters.find('k') != std::string_view::npos &&
           line.find("\u212A") != std::string_view::npos;
}

} // namespace

// Whatever the bytes, a rewrite names the server, keeps every other line in order apart from
// lines that may carry a server setting, and is left alone when rewritten again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto rewritten = halvorin::rewrite_server_config(text, settings);
    if (text.find(settings.address) != std::string_view::npos) {
        check(!rewritten);
        return 0;
    }
    check(rewritten.has_value());
    check(!halvorin::rewrite_server_config(*rewritten, settings));

    const auto in = file_lines(text);
    const auto out = joined_lines(*rewritten);
    check(out.size() >= 5 && out.size() <= in.size() + 5);
    check(out.front() == rendezvous);

    // The input never holds the address, so the only lines with it are the ones written.
    std::vector<std::size_t> with_address;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].find(settings.address) != std::string_view::npos) {
            with_address.push_back(i);
        }
    }
    check(with_address.size() == 3 && with_address[0] == 0);
    const std::size_t options = with_address[1];
    check(options >= 2 && with_address[2] == options + 1 && options + 2 < out.size());
    check(out[options] == custom && out[options + 1] == relay && out[options + 2] == key);
    check(out[options - 1].find("[options]") != std::string_view::npos);

    std::vector<std::string_view> rest(out.begin() + 1, out.begin() + options);
    rest.insert(rest.end(), out.begin() + options + 3, out.end());

    // Match the input's lines to the rest in order; equal lines share their fate.
    std::vector<std::string_view> dropped;
    std::size_t kept = 0;
    for (const auto line : in) {
        if (kept < rest.size() && rest[kept] == line) {
            ++kept;
        } else {
            dropped.push_back(line);
        }
    }
    const bool appended = kept + 1 == rest.size() && rest.back() == "[options]";
    check(kept == rest.size() || appended);
    check(out.size() == kept + (appended ? 5 : 4));
    for (const auto line : dropped) {
        check(may_start_like(line, appended ? "rR" : "rRcCkK"));
    }
    if (appended) {
        check(options + 3 == out.size());
    }
    return 0;
}
