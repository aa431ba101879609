#pragma once

#include "config/options.h"
#include "core/clock.h"
#include "core/result.h"
#include "crypto/content_digest.h"
#include "crypto/secret_box.h"
#include "domain/accounts.h"
#include "domain/connection_lists.h"
#include "domain/login_throttle.h"
#include "domain/second_step.h"
#include "domain/tokens.h"
#include "http/access_log.h"
#include "http/api_server.h"
#include "http/reply_cache.h"
#include "ops/admin_routes.h"
#include "ops/readiness.h"
#include "store/store.h"
#include "store/throttle_ledger.h"
#include "system/instance_lock.h"

#include <cstdio>
#include <memory>
#include <thread>

namespace halvorin::account {

// The whole service, wired from its options: the program's main and the tests build it alike.
class Service {
  public:
    static Result<std::unique_ptr<Service>> create(const Options& options, const Clock& clock);
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service();

    // Returns the public port bound; the admin port, if on, is bound too.
    Result<int> bind();
    // The admin port bound, or 0 when it is off.
    int admin_port() const { return m_admin_port; }
    Result<void> serve();
    void stop();
    // Opens the access log file again (after logrotate moved it) and loads the TLS
    // certificate and key again; whatever fails keeps what it had.
    Result<void> reload();

    // The store and where the login throttle counts, chosen by the database option.
    struct Storage {
        std::unique_ptr<Store> store;
        std::unique_ptr<ThrottleLedger> throttle_ledger;
        // Held on a SQLite file while it is open, so that no restore replaces it meanwhile.
        std::optional<InstanceLock> lock;
    };

  private:
    Service(const Options& options, const Clock& clock, std::FILE* log_file, Storage storage,
            SecretKey key, std::string dummy_hash);

    Options m_options;
    std::FILE* m_log_file;
    AccessLog m_log;
    std::optional<InstanceLock> m_lock;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ThrottleLedger> m_throttle_ledger;
    ContentDigester m_digester;
    SecretBox m_box;
    LoginThrottle m_throttle;
    Tokens m_tokens;
    SecondStep m_second_step;
    HashGate m_hashes;
    Accounts m_accounts;
    ConnectionLists m_lists;
    ReplyCache m_cache;
    std::unique_ptr<Readiness> m_readiness;
    std::unique_ptr<ApiServer> m_api;
    std::unique_ptr<AdminRoutes> m_admin_routes;
    std::unique_ptr<HttpServer> m_admin;
    int m_admin_port = 0;
    std::mutex m_reload_mutex;
};

// The database that the options name, with `connections` connections to it, as the service
// opens it (the admin commands too).
Result<Service::Storage> open_service_storage(const Options& options, std::size_t connections);

} // namespace halvorin::account
