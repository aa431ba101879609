/*
 * Turns the command line into a finished Options value, or into a wish for help, for the version,
 * or a problem to report. parse_options looks each flag up in a table of setters, which check one
 * value each and write it into a Pending. Rules that span several options wait until the whole
 * line is read, so the order of different flags does not matter to them: finish pairs the TLS
 * files, has check_exposure judge the listening address, and fills in default paths last.
 */
#include "config/options.h"

#include "config/duration_text.h"
#include "http/network.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace halvorin::account {

namespace {

// For mistakes in the command line, which are BadRequest problems; the pointer to --help is added
// here, so callers pass only the sentence.
Problem usage_problem(const std::string& text) {
    return problem(ProblemKind::BadRequest, text + " (see --help)");
}

// Only absolute paths count, so an unset, empty or relative XDG_DATA_HOME falls through to HOME.
// With XDG_DATA_HOME=/srv/data the answer is /srv/data/halvorin-account; with only HOME=/home/me
// it is /home/me/.local/share/halvorin-account. Nothing is created here.
std::optional<std::filesystem::path> default_data_folder() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        return std::filesystem::path(data_home) / "halvorin-account";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local/share/halvorin-account";
    }
    return std::nullopt;
}

// /api and /a/b pass; /, /api/ and api do not. The empty path, meaning no prefix, has to be
// answered first, since front and back need at least one character.
bool is_valid_base_path(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    if (path.front() != '/' || path.back() == '/') {
        return false;
    }
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// Checks only for 1 to 256 visible ASCII characters, not for a scheme or host. That shuts out
// spaces and line breaks.
bool is_valid_origin(const std::string& origin) {
    if (origin.empty() || origin.size() > 256) {
        return false;
    }
    for (const char c : origin) {
        // Where char is signed, bytes from 0x80 up are negative and caught by the first test;
        // where it is unsigned, by the second.
        if (c <= ' ' || c >= 0x7f) {
            return false;
        }
    }
    return true;
}

// rfind from position 0 can match only at the very start, so this is a test for a prefix. It is
// case-sensitive.
bool is_database_url(const std::string& value) {
    return value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0;
}

// What the setters have gathered so far: the options themselves, and beside them the values that
// mean something only together with others and that finish turns into options.
struct Pending {
    Options options;
    // Tells networks given on the command line from the defaults already in Options, which look
    // the same once stored.
    bool trusted_proxy_given = false;
    // Stays empty unless given; finish then looks for a default, and only if a path depends on it.
    std::optional<std::filesystem::path> data_folder;
    std::optional<std::filesystem::path> certificate;
    std::optional<std::filesystem::path> key;
};

using Setter = std::function<std::optional<std::string>(Pending&, const std::string&)>;

// Like each setter, answers nothing when the value was taken and otherwise the end of a sentence,
// which parse_options puts after the flag's name. A refused value leaves the target unchanged.
// Zero is refused too, as parse_count takes positive numbers only.
std::optional<std::string> set_count(std::size_t& target, const std::string& value, long long max) {
    const auto count = parse_count(value, max);
    if (!count) {
        return "must be a whole number from 1 to " + std::to_string(max);
    }
    target = static_cast<std::size_t>(*count);
    return std::nullopt;
}

// A template because the targets may count in different units: 15m is parsed as 900 seconds, which
// a target in milliseconds would hold as 900000.
template <typename Duration>
std::optional<std::string> set_time(Duration& target, const std::string& value) {
    const auto time = parse_duration(value);
    if (!time) {
        return "must be a positive time such as 5, 90s, 15m or 1h";
    }
    target = std::chrono::duration_cast<Duration>(*time);
    return std::nullopt;
}

// A number of bytes, with K, M or G for powers of 1024; up to 64 GiB.
std::optional<std::size_t> parse_bytes(std::string value) {
    // A unit of 1 stands for a value without a suffix; it also tells below whether there is a
    // letter to take off.
    std::size_t unit = 1;
    if (!value.empty()) {
        switch (value.back()) {
        case 'K':
            unit = 1024;
            break;
        case 'M':
            unit = 1024 * 1024;
            break;
        case 'G':
            unit = 1024 * 1024 * 1024;
            break;
        default:
            break;
        }
    }
    if (unit != 1) {
        value.pop_back();
    }
    // parse_count refuses zero, which is a valid size here. The answer is an optional holding 0,
    // not an empty one; 0K gets here as well, its letter already gone.
    if (value == "0") {
        return 0;
    }
    // The limit is divided by the unit before parsing, so the product below cannot pass 64 GiB or
    // overflow. For G the highest count is 64: 64G is taken and 65G refused, while 64M gives 64 *
    // 1048576 = 67108864.
    const long long max = 64LL * 1024 * 1024 * 1024;
    const auto count = parse_count(value, max / static_cast<long long>(unit));
    if (!count) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*count) * unit;
}

// One entry per option that takes a value, built on the first call and shared afterwards. Setters
// run in the order of the command line, so a repeated option overwrites the earlier value, except
// those that append to a list. A new option needs its entry here and its lines in usage_text.
const std::map<std::string, Setter>& setters() {
    static const std::map<std::string, Setter> table = {
        {"--listen",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) {
                 return "must not be empty";
             }
             p.options.listen_address = v;
             return std::nullopt;
         }},
        {"--port",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             // Zero asks for any free port, but parse_count takes only positive numbers, so it is
             // handled first.
             if (v == "0") {
                 p.options.port = 0;
                 return std::nullopt;
             }
             const auto port = parse_count(v, 65535);
             if (!port) {
                 return "must be a port number from 0 to 65535";
             }
             p.options.port = static_cast<int>(*port);
             return std::nullopt;
         }},
        {"--base-path",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             if (!is_valid_base_path(v)) {
                 return "must be empty or start with '/', not end with it, and hold only "
                        "letters, digits, '/', '-', '_' and '.'";
             }
             p.options.http.base_path = v;
             return std::nullopt;
         }},
        {"--data-dir",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) {
                 return "must not be empty";
             }
             p.data_folder = v;
             return std::nullopt;
         }},
        {"--database",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) {
                 return "must not be empty";
             }
             // A URL and a file go into separate fields and neither clears the other. When both
             // end up set, finish goes by the URL and looks for no default file.
             if (is_database_url(v)) {
                 p.options.database_url = v;
             } else {
                 p.options.database = v;
             }
             return std::nullopt;
         }},
        {"--database-url",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             if (!is_database_url(v)) {
                 return "must be a URL such as postgresql://halvorin@db.example.com/halvorin";
             }
             p.options.database_url = v;
             return std::nullopt;
         }},
        {"--key-file",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             if (v.empty()) {
                 return "must not be empty";
             }
             p.options.key_file = v;
             return std::nullopt;
         }},
        {"--token-lifetime",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             const auto lifetime = parse_duration(v);
             if (!lifetime) {
                 return "must be a positive time such as 3600, 90s, 15m, 12h or 30d";
             }
             p.options.token_lifetime = *lifetime;
             return std::nullopt;
         }},
        {"--allow-origin",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             if (!is_valid_origin(v)) {
                 return "must be an origin such as http://127.0.0.1:5173";
             }
             // Appended, so each use of the option adds one more origin.
             p.options.http.allowed_origins.push_back(v);
             return std::nullopt;
         }},
        {"--tls-cert",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             // Kept aside until finish, because a certificate is of use only with its key and the
             // two may come in either order.
             p.certificate = v;
             return std::nullopt;
         }},
        {"--tls-key",
         [](Pending& p, const std::string& v) -> std::optional<std::string> {
             p.key = v;
             return std::nullopt;
         }},
        {"--proxy-header",
         [](Pending& p, const std::string& v) -> std::
                                                  optional<std::string> {
                                                      if (v.empty()) {
                                                          return "must name a header";
                                                      }
                                                      p.options.http.proxy_header = v;
                                                      return std::nullopt;
                                                  }},
        {"--trusted-proxy",
         [](Pending& p, const std::string& v)
             -> std::
                 optional<std::string> {
                     const auto network = parse_network(v);
                     if (!network) {
                         return "must be an address or a network such as 10.0.0.0/8 or fd00::/8";
                     }
                     if (!p.trusted_proxy_given) {
                         p.options.http.trusted_proxies.clear();
                         p.trusted_proxy_given = true;
                     }
                     p.options.http.trusted_proxies.push_back(*network);
                     return std::nullopt;
                 }},
        {"--ipv6-prefix",
         [](Pending& p,
            const std::string& v) -> std::
                                      optional<std::string> {
                                          // The longest prefix, 128 bits, makes every IPv6 address
                                          // a network of its own.
                                          const auto bits = parse_count(v, 128);
                                          if (!bits) {
                                              return "must be a prefix length from 1 to 128";
                                          }
                                          p.options.http.ipv6_prefix = static_cast<unsigned>(*bits);
                                          return std::nullopt;
                                      }},
        {"--access-log",
         [](Pending& p, const std::string& v) -> std::
                                                  optional<std::string> {
                                                      if (v.empty()) {
                                                          return "must be -, off or a file";
                                                      }
                                                      p.options.access_log = v;
                                                      return std::nullopt;
                                                  }},
        {"--threads",
         [](Pending& p,
            const std::string& v) { return set_count(p.options.http.threads, v, 256); }},
        {"--max-body",
         [](Pending& p,
            const std::string&
                v) { return set_count(p.options.http.max_body_bytes, v, 64LL * 1024 * 1024); }},
        {"--max-connections-per-address",
         [](Pending& p,
            const std::string&
                v) { return set_count(p.options.http.max_connections_per_address, v, 100000); }},
        {"--db-connect-timeout",
         [](Pending& p,
            const std::string& v) { return set_time(p.options.database_timeouts.connect, v); }},
        {"--db-statement-timeout",
         [](Pending& p,
            const std::string& v) { return set_time(p.options.database_timeouts.statement, v); }},
        {"--db-lock-timeout",
         [](Pending& p,
            const std::string& v) { return set_time(p.options.database_timeouts.lock, v); }},
        {"--db-idle-transaction-timeout",
         [](Pending& p,
            const std::string&
                v) { return set_time(p.options.database_timeouts.idle_in_transaction, v); }},
        {"--db-keepalive",
         [](Pending& p,
            const std::string& v) { return set_time(p.options.database_timeouts.keepalive, v); }},
        {"--registrations-per-hour",
         [](Pending& p, const std::string&
                            v) { return set_count(p.options.registrations_per_hour, v, 100000); }},
        {"--password-hashes",
         [](Pending& p,
            const std::string& v) { return set_count(p.options.password_hashes, v, 256); }},
        {"--max-pcs",
         [](Pending& p,
            const std::string& v) { return set_count(p.options.max_connections, v, 100000); }},
        {"--admin-listen",
         [](Pending& p, const std::string& v)
             -> std::
                 optional<std::string> {
                     // Two layers of optional: an empty outer one is a text that cannot be read,
                     // while off gives a present outer one with nothing inside, and that emptiness
                     // is what gets stored.
                     const auto listen = parse_admin_listen(v);
                     if (!listen) {
                         return "must be HOST:PORT, such as 127.0.0.1:8788, or off";
                     }
                     p.options.admin_listen = *listen;
                     return std::nullopt;
                 }},
        {"--reply-cache",
         [](Pending& p, const std::string& v)
             -> std::
                 optional<std::string> {
                     const auto bytes = parse_bytes(v);
                     if (!bytes) {
                         return "must be a size such as 0, 1048576, 512K, 64M or 1G";
                     }
                     p.options.reply_cache_bytes = *bytes;
                     return std::nullopt;
                 }},
    };
    return table;
}

// The networks that peers of a socket on `listen` come from: loopback ones for a loopback
// address, one family for another address; nothing is known of a name other than localhost.
struct ListenPeers {
    // True only where the address is known to be loopback, so that an unknown name counts as
    // exposed.
    bool loopback = false;
    // Empty when nothing is known about the peers, which some_peer_is_trusted treats as a case of
    // its own.
    std::vector<Network> networks;
};

ListenPeers peers_of(const std::string& listen) {
    if (listen == "localhost") {
        return {true, loopback_networks()};
    }
    const auto address = parse_address(listen);
    if (!address) {
        return {};
    }
    if (address->is_loopback()) {
        // parse_network's answer is used unchecked here and below, which holds only as long as
        // these literals are valid networks.
        return {true, {*parse_network(address->is_v4() ? "127.0.0.0/8" : "::1")}};
    }
    if (address->is_v4()) {
        return {false, {*parse_network("0.0.0.0/0")}};
    }
    // A socket on an IPv6 address such as :: can also receive IPv4 clients, so both families count
    // as possible peers.
    return {false, {*parse_network("::/0"), *parse_network("0.0.0.0/0")}};
}

bool overlaps(const Network& one, const Network& other) {
    return one.base.is_v4() == other.base.is_v4() &&
           (one.contains(other.base) || other.contains(one.base));
}

bool some_peer_is_trusted(const std::string& listen, const std::vector<Network>& trusted) {
    const ListenPeers peers = peers_of(listen);
    // For a name whose peers are unknown, any trusted network might reach it, so only an empty
    // list is a no.
    if (peers.networks.empty()) {
        return !trusted.empty();
    }
    for (const Network& network : trusted) {
        for (const Network& peer : peers.networks) {
            if (overlaps(network, peer)) {
                return true;
            }
        }
    }
    return false;
}

// Refuses combinations that would have no effect or would expose passwords. It reads http.tls, so
// finish has to fill that in beforehand.
std::optional<Problem> check_exposure(const Pending& pending) {
    const Options& options = pending.options;
    if (pending.trusted_proxy_given && !options.http.proxy_header) {
        return usage_problem("--trusted-proxy needs --proxy-header");
    }
    // A header that is never believed would make all clients look like the proxy, so this stops
    // the start instead of being ignored.
    if (options.http.proxy_header &&
        !some_peer_is_trusted(options.listen_address, options.http.trusted_proxies)) {
        return usage_problem("--proxy-header would never be trusted: no --trusted-proxy network "
                             "can reach --listen " +
                             options.listen_address);
    }
    // A host name other than localhost is not known to be loopback, so it needs TLS or
    // --allow-plain-http even if it resolves to 127.0.0.1.
    if (!options.http.tls && !options.allow_plain_http &&
        !peers_of(options.listen_address).loopback) {
        return usage_problem("--listen " + options.listen_address +
                             " without TLS would carry passwords in clear: give --tls-cert and "
                             "--tls-key, or --allow-plain-http when a proxy in front does TLS");
    }
    return std::nullopt;
}

// Runs once, after the last argument. Answers nothing when the options are complete, otherwise the
// first rule broken.
std::optional<Problem> finish(Pending& pending) {
    // True when exactly one of the two was given; past this check, a certificate implies a key, so
    // both can be dereferenced below.
    if (pending.certificate.has_value() != pending.key.has_value()) {
        return usage_problem("--tls-cert and --tls-key go together");
    }
    if (pending.certificate) {
        pending.options.http.tls = TlsFiles{*pending.certificate, *pending.key};
    }
    if (auto exposed = check_exposure(pending)) {
        return exposed;
    }
    // A database URL makes the SQLite file unnecessary, but not the key file.
    const bool needs_file = pending.options.database_url.empty();
    // The data folder is looked for only if one of the two paths still depends on it. With a
    // database URL and --key-file both given, the service starts without HOME, XDG_DATA_HOME or
    // --data-dir; with the URL alone the folder is still needed for secret.key.
    if ((needs_file && pending.options.database.empty()) || pending.options.key_file.empty()) {
        if (!pending.data_folder) {
            pending.data_folder = default_data_folder();
        }
        if (!pending.data_folder) {
            return usage_problem("no data folder: set HOME or XDG_DATA_HOME, or give --data-dir");
        }
    }
    // The folder is certainly set here and below, since the same conditions led through the check
    // above.
    if (needs_file && pending.options.database.empty()) {
        pending.options.database = *pending.data_folder / "accounts.sqlite3";
    }
    if (pending.options.key_file.empty()) {
        pending.options.key_file = *pending.data_folder / "secret.key";
    }
    return std::nullopt;
}

} // namespace

// Reads HOST:PORT, with an IPv6 host in brackets. The outer optional is empty for a text that
// cannot be read, the inner one for off. The host is not checked to be an address.
std::optional<std::optional<AdminListen>> parse_admin_listen(const std::string& text) {
    if (text == "off") {
        // Spelled out as an inner optional, because a plain std::nullopt would empty the outer one
        // and turn off into an error.
        return std::optional<AdminListen>();
    }
    // The last colon parts host and port, so [::1]:8788 splits into [::1] and 8788. A colon at
    // position 0 would leave the host empty, and the look at its first character below needs one.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    std::string host = text.substr(0, colon);
    const std::string port_text = text.substr(colon + 1);
    if (host.front() == '[') {
        // Three characters are the least that hold something between the brackets, so [] is
        // refused.
        if (host.size() < 3 || host.back() != ']') {
            return std::nullopt;
        }
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        // An IPv6 address without brackets is refused, since in ::1:8788 the last group could be a
        // port or part of the address.
        return std::nullopt;
    }
    AdminListen listen;
    listen.address = host;
    // Zero is taken apart again, as parse_count refuses it. An empty port, as in localhost:, fails
    // there too.
    if (port_text == "0") {
        listen.port = 0;
    } else if (const auto port = parse_count(port_text, 65535)) {
        listen.port = static_cast<int>(*port);
    } else {
        return std::nullopt;
    }
    return std::optional<AdminListen>(listen);
}

// Stops at the first thing that settles the answer: --help wins over what stands after it, but a
// mistake before it is reported first.
std::variant<Options, HelpWanted, VersionWanted, Problem> parse_options(int argc,
                                                                        const char* const argv[]) {
    Pending pending;
    // Starts at 1, as argv[0] is the program's name.
    for (int index = 1; index < argc; ++index) {
        std::string flag = argv[index];
        if (flag == "--help" || flag == "-h") {
            return HelpWanted{};
        }
        if (flag == "--version") {
            return VersionWanted{};
        }
        // The one option here without a value, which is why it is not in the table. Written with
        // =something it does not match, goes on to the lookup and is unknown there.
        if (flag == "--allow-plain-http") {
            pending.options.allow_plain_http = true;
            continue;
        }
        std::optional<std::string> value;
        if (const auto equals = flag.find('='); equals != std::string::npos) {
            value = flag.substr(equals + 1);
            flag.resize(equals);
        }
        const auto setter = setters().find(flag);
        if (setter == setters().end()) {
            return usage_problem("unknown option " + flag);
        }
        // Missing is not the same as empty: --base-path= carries an empty value and is accepted,
        // while --base-path as the last argument is an error.
        if (!value) {
            if (index + 1 >= argc) {
                return usage_problem(flag + " needs a value");
            }
            // The next argument is taken whatever it looks like, so in --port --threads the text
            // --threads becomes the port's value and is refused by its setter.
            value = argv[++index];
        }
        if (const auto wrong = setter->second(pending, *value)) {
            return usage_problem(flag + " " + *wrong);
        }
    }
    // Has to wait until the loop is over: a proxy header or certificate may still follow the
    // option it belongs to.
    if (auto failed = finish(pending)) {
        return *failed;
    }
    return pending.options;
}

// The defaults and limits are written out by hand, so a change in Options or in a setter has to be
// repeated here. The raw string ends at the first closing parenthesis directly followed by a
// double quote, so the text must not contain that pair.
std::string usage_text() {
    return R"(Usage: halvorin-account [OPTION]...
The account service of Halvorin Manager: sign-in, registration and the exchange of PC lists.

  --listen ADDRESS        address to listen on (default 127.0.0.1); an address other than
                          loopback needs TLS (--tls-cert, --tls-key) or --allow-plain-http
  --allow-plain-http      serve plain HTTP on such an address, where a proxy in front does
                          TLS: without either, passwords would travel in clear
  --port N                port (default 8787; 0 takes any free port)
  --base-path PATH        path in front of every endpoint (default /api; "" for none)
  --data-dir DIR          folder of the database and the key file (default
                          $XDG_DATA_HOME/halvorin-account, else ~/.local/share/halvorin-account)
  --database FILE|URL     SQLite database (default DIR/accounts.sqlite3), or a PostgreSQL
                          database given as postgresql://USER@HOST/NAME, which several
                          instances can share
  --database-url URL      the same for a PostgreSQL URL only
  --db-connect-timeout TIME, --db-statement-timeout TIME, --db-lock-timeout TIME,
  --db-idle-transaction-timeout TIME, --db-keepalive TIME
                          PostgreSQL: how long a connection may take (default 5s), a
                          statement (10s), the wait for a lock (5s), a transaction left idle
                          (30s), and the idle time before TCP keepalive probes (30s); a
                          database that does not answer in time gets 503
  --key-file FILE         key that seals the PCs' passwords; made on first start with mode
                          0600, refused if others can read it (default DIR/secret.key)
  --token-lifetime TIME   how long a sign-in lasts: 3600, 90s, 15m, 12h, 30d (default 30d)
  --allow-origin ORIGIN   also let pages of ORIGIN call the service (repeatable);
                          halvorin://app, the program's own page, is always allowed
  --tls-cert FILE         serve HTTPS with this PEM certificate chain ...
  --tls-key FILE          ... and this PEM private key (otherwise use a reverse proxy)
  --proxy-header NAME     behind a reverse proxy, the header that carries the client's
                          address (X-Real-IP, or X-Forwarded-For, read from the right past
                          trusted hops); taken only from --trusted-proxy peers
  --trusted-proxy NETWORK a proxy's address or network, e.g. 10.0.0.0/8 (repeatable;
                          default 127.0.0.0/8 and ::1, the proxy on this machine)
  --ipv6-prefix N         IPv6 clients count as one per network of N bits in the sign-in
                          throttle and the connection cap (default 64)
  --access-log WHERE      - for standard output (default), off, or a file to append to
  --threads N             threads that answer requests, and database connections (default 8)
  --max-connections-per-address N
                          open connections from one client address (default 64; behind
                          --proxy-header, a trusted proxy's are not counted)
  --registrations-per-hour N
                          accounts that one client address may register in an hour
                          (default 5)
  --password-hashes N     password hashes computed at once, 64 MiB each (default 4); as
                          many more as --threads wait, any beyond get 503
  --max-body BYTES        largest request body (default 1048576)
  --max-pcs N             longest list that one account may store (default 2000)
  --reply-cache BYTES     list replies kept in memory, in bytes, K, M or G (default 64M;
                          0: off)
  --admin-listen HOST:PORT
                          where /metrics, /healthz and /readyz answer for the operator
                          (default 127.0.0.1:8788; off: nowhere)
  --help                  show this text
  --version               show the version

Stops cleanly on SIGTERM or SIGINT, after the requests under way. SIGHUP opens the access
log file again (after a rotation) and loads the TLS certificate and key again.

  halvorin-account admin COMMAND [--json] [OPTION]...
                          looks after accounts and backups on the same database; see
                          halvorin-account admin --help
)";
}

} // namespace halvorin::account
