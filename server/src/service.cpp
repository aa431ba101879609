/*
 * Builds the account service from its options, runs it and takes it down. create() first starts
 * the crypto library and gets the key, dummy hash, storage and log, hands them to the constructor,
 * then makes the servers over the finished members. After that comes bind(), then serve(), which
 * blocks until the public server ends; stop() and reload() can come from other threads meanwhile.
 * The optional admin server serves on a thread of its own and ends with the public one. Failures
 * travel as Result, and an early return leaves the destructors to undo what was built.
 */
#include "service.h"

#include "crypto/key_file.h"
#include "crypto/password_hash.h"
#include "crypto/sodium_start.h"
#include "store/memory_throttle_ledger.h"
#include "store/pg_store.h"
#include "store/pg_throttle_ledger.h"
#include "store/sqlite_store.h"
#include "system/private_folder.h"

#include <cerrno>
#include <cstring>

namespace halvorin::account {

namespace {

// Null is a valid outcome and means no log; only a failed fopen is a problem. The caller closes
// files opened by name but not stdout. Mode "a" keeps what the log already holds, and "e" closes
// the file in programs that the process executes.
Result<std::FILE*> open_log(const std::string& where) {
    if (where == "off") {
        return static_cast<std::FILE*>(nullptr);
    }
    if (where == "-") {
        return stdout;
    }
    std::FILE* file = std::fopen(where.c_str(), "ae");
    if (file == nullptr) {
        return problem(ProblemKind::Internal,
                       "cannot open access log " + where + ": " + std::strerror(errno));
    }
    return file;
}

ListLimits limits_of(const Options& options) {
    ListLimits limits;
    limits.max_connections = options.max_connections;
    return limits;
}

ThrottleRules throttle_rules_of(const Options& options) {
    ThrottleRules rules;
    rules.max_registrations = options.registrations_per_hour;
    return rules;
}

// Two threads: a scrape or a probe now and then, never a crowd.
HttpSettings admin_settings() {
    HttpSettings settings;
    settings.base_path = "";
    settings.threads = 2;
    return settings;
}

} // namespace

// One SQLite process keeps the throttle's counts in its memory; instances that share a
// PostgreSQL database keep them there, beside everything else.
Result<Service::Storage> open_service_storage(const Options& options, std::size_t connections) {
    if (options.database_url.empty()) {
        if (auto folder = make_private_folder(options.database.parent_path()); !folder) {
            return std::move(folder).problem();
        }
        // Taken before the file is opened and handed on in Storage, so that the lock covers the
        // store's whole life.
        auto lock = InstanceLock::take(options.database, InstanceLock::Kind::Shared);
        if (!lock) {
            return std::move(lock).problem();
        }
        auto store = SqliteStore::open(options.database, connections);
        if (!store) {
            return std::move(store).problem();
        }
        return Service::Storage{std::move(store).value(), std::make_unique<MemoryThrottleLedger>(),
                                std::move(lock).value()};
    }
    auto pool = PgPool::open(options.database_url, connections, options.database_timeouts);
    if (!pool) {
        return std::move(pool).problem();
    }
    // The store and the ledger draw on the same pool, so the number of connections is for both
    // together.
    std::shared_ptr<PgPool> shared = std::move(pool).value();
    auto store = PgStore::open(shared);
    if (!store) {
        return std::move(store).problem();
    }
    return Service::Storage{std::move(store).value(), std::make_unique<PgThrottleLedger>(shared),
                            std::nullopt};
}

Result<std::unique_ptr<Service>> Service::create(const Options& options, const Clock& clock) {
    // libsodium has to be initialized before the key and hash steps below use it.
    if (auto started = start_sodium(); !started) {
        return std::move(started).problem();
    }
    auto key = load_or_create_key(options.key_file);
    if (!key) {
        return std::move(key).problem();
    }
    auto dummy_hash = make_dummy_hash();
    if (!dummy_hash) {
        return std::move(dummy_hash).problem();
    }
    // One connection for each HTTP thread: 8 threads get 8 connections.
    auto storage = open_service_storage(options, options.http.threads);
    if (!storage) {
        return std::move(storage).problem();
    }
    auto log_file = open_log(options.access_log);
    if (!log_file) {
        return std::move(log_file).problem();
    }
    // From here the service owns the log file: an early return below destroys the service, and its
    // destructor closes the file. The object stays at one heap address, so what the servers hold
    // of its members stays valid when the pointer moves.
    std::unique_ptr<Service> service(new Service(options, clock, log_file.value(),
                                                 std::move(storage).value(), key.value(),
                                                 std::move(dummy_hash).value()));
    // Made before the servers, because both the API parts and the admin routes dereference it.
    service->m_readiness = make_readiness(options);
    auto api = ApiServer::create(ApiParts{service->m_accounts, service->m_tokens, service->m_lists,
                                          service->m_cache, service->m_log, *service->m_readiness},
                                 options.http);
    if (!api) {
        return std::move(api).problem();
    }
    service->m_api = std::move(api).value();
    if (options.admin_listen) {
        service->m_admin_routes = std::make_unique<AdminRoutes>(*service->m_readiness);
        auto admin = HttpServer::create(*service->m_admin_routes, admin_settings());
        if (!admin) {
            return std::move(admin).problem();
        }
        service->m_admin = std::move(admin).value();
    }
    return service;
}

// Members are initialized in the order the class declares them, and later ones are given
// references to earlier ones, so a member may not move ahead of what it uses. The digester copies
// the key before the box takes it by move; swapped, the digester would get a moved-from key.
// m_lock is declared before m_store and so destroyed after it: the file stays locked until the
// store is gone.
Service::Service(const Options& options, const Clock& clock, std::FILE* log_file, Storage storage,
                 SecretKey key, std::string dummy_hash)
    : m_options(options), m_log_file(log_file), m_log(log_file), m_lock(std::move(storage.lock)),
      m_store(std::move(storage.store)), m_throttle_ledger(std::move(storage.throttle_ledger)),
      m_digester(key), m_box(std::move(key)),
      m_throttle(*m_throttle_ledger, throttle_rules_of(options)),
      m_tokens(*m_store, clock, options.token_lifetime),
      m_second_step(*m_store, m_box, m_digester, clock),
      // Beyond the hashes under way, as many may wait as there are threads to ask.
      m_hashes(options.password_hashes, options.http.threads),
      m_accounts(*m_store, m_tokens, m_throttle, m_second_step, m_hashes, clock,
                 std::move(dummy_hash)),
      m_lists(*m_store, m_box, m_digester, limits_of(options)), m_cache(options.reply_cache_bytes) {
}

// The resets are explicit because members are destroyed only after this body, when the log file
// would already be closed under the running servers.
Service::~Service() {
    // The servers' threads use everything else, so they end first.
    m_admin.reset();
    m_api.reset();
    if (m_log_file != nullptr && m_log_file != stdout) {
        std::fclose(m_log_file);
    }
}

Result<int> Service::bind() {
    auto port = m_api->bind(m_options.listen_address, m_options.port);
    // Covers two cases: the public port failed, or it is bound and there is no admin server.
    if (!port || !m_admin) {
        return port;
    }
    auto admin = m_admin->bind(m_options.admin_listen->address, m_options.admin_listen->port);
    if (!admin) {
        return problem(ProblemKind::Internal, "admin port: " + admin.problem().text +
                                                  " (--admin-listen off turns it off)");
    }
    m_admin_port = admin.value();
    return port;
}

Result<void> Service::serve() {
    std::thread admin;
    if (m_admin) {
        // The admin server's own result is dropped: its failure does not end the public service.
        admin = std::thread([this] { (void)m_admin->serve(); });
    }
    auto served = m_api->serve();
    if (m_admin) {
        // Joined before returning, since destroying a thread that is still joinable terminates the
        // process.
        m_admin->stop();
        admin.join();
    }
    return served;
}

void Service::stop() {
    m_api->stop();
    if (m_admin) {
        m_admin->stop();
    }
}

// Tries the log and the certificate independently and reports the first failure: if both fail, the
// caller sees the log's problem only. The mutex keeps two reloads from swapping and closing log
// files at once.
Result<void> Service::reload() {
    std::lock_guard lock(m_reload_mutex);
    Result<void> outcome = Done{};
    if (m_log_file != nullptr && m_log_file != stdout) {
        auto reopened = open_log(m_options.access_log);
        if (reopened) {
            m_log_file = reopened.value();
            // The new file is already open and in place when the old one, which replace() returns,
            // is closed; a failed open leaves the old one in use.
            std::fclose(m_log.replace(m_log_file));
        } else {
            outcome = std::move(reopened).problem();
        }
    }
    if (auto tls = m_api->reload_tls(); !tls && outcome) {
        outcome = std::move(tls).problem();
    }
    return outcome;
}

} // namespace halvorin::account
