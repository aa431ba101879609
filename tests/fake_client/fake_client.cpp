// A stand-in for the remote-desktop client. It appends its arguments as one JSON array line to
// the file named by HALVORIN_FAKE_CLIENT_LOG, then exits at once when HALVORIN_FAKE_CLIENT_EXIT
// is "1" and otherwise stays alive until it is killed.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0 with `invalid` set to the
// length of its longest ill-formed start, which becomes one U+FFFD as Unicode recommends.
std::size_t utf8_sequence(std::string_view text, std::size_t at, std::size_t& invalid) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;   // overlong
        high = lead == 0xED ? 0x9F : high; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;   // overlong
        high = lead == 0xF4 ? 0x8F : high; // beyond U+10FFFF
    } else {
        invalid = 1;
        return 0;
    }
    std::size_t taken = 1;
    for (; taken < length && at + taken < text.size(); ++taken) {
        const auto byte = static_cast<unsigned char>(text[at + taken]);
        const bool fits = taken == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
        if (!fits) {
            break;
        }
    }
    if (taken == length) {
        return length;
    }
    invalid = taken;
    return 0;
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            std::size_t invalid = 0;
            if (const std::size_t length = utf8_sequence(text, at, invalid)) {
                out.append(text.substr(at, length));
                at += length;
            } else {
                out += "\xEF\xBF\xBD";
                at += invalid;
            }
            continue;
        }
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                std::array<char, 7> escaped{};
                std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
                out += escaped.data();
            } else {
                out += static_cast<char>(byte);
            }
        }
        ++at;
    }
    out += '"';
}

void log_arguments(const char* log, int argc, char** argv) {
    std::string line = "[";
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ',';
        }
        append_json_string(line, argv[i]);
    }
    line += "]\n";
    // One write to a file opened for appending, so that clients started together never mix
    // their lines.
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    if (::write(fd, line.data(), line.size()) < 0) {
        // The test that reads the log finds the line missing.
    }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    if (const char* log = std::getenv("HALVORIN_FAKE_CLIENT_LOG"); log != nullptr && *log != '\0') {
        log_arguments(log, argc, argv);
    }
    if (const char* exit_now = std::getenv("HALVORIN_FAKE_CLIENT_EXIT");
        exit_now != nullptr && std::string_view(exit_now) == "1") {
        return 0;
    }
    for (;;) {
        ::pause();
    }
}
