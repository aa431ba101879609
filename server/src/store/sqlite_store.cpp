#include "store/sqlite_store.h"

#include "system/private_folder.h"

#include <chrono>

namespace halvorin::account {

namespace {

std::int64_t to_seconds(TimePoint moment) {
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

TimePoint from_seconds(std::int64_t seconds) {
    return TimePoint(std::chrono::seconds(seconds));
}

Result<void> insert_connections(SqliteConnection& connection, AccountId account,
                                const std::vector<StoredConnection>& list) {
    auto removed = connection.query("DELETE FROM connections WHERE account_id = ?1");
    if (!removed) {
        return std::move(removed).problem();
    }
    if (auto done = (*removed)->bind(1, account).run(); !done) {
        return done;
    }
    auto insert =
        connection.query("INSERT INTO connections (account_id, position, id, name, rustdesk_id, "
                         "sealed_password, auto_connect) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) {
        return std::move(insert).problem();
    }
    for (std::size_t position = 0; position < list.size(); ++position) {
        const StoredConnection& record = list[position];
        SqliteQuery& row = **insert;
        row.bind(1, account)
            .bind(2, static_cast<std::int64_t>(position))
            .bind(3, record.id)
            .bind(4, record.name)
            .bind(5, record.rustdesk_id)
            .bind(7, std::int64_t{record.auto_connect ? 1 : 0});
        if (record.sealed_password) {
            row.bind(6, std::span<const unsigned char>(*record.sealed_password));
        } else {
            row.bind_null(6);
        }
        if (auto done = row.run(); !done) {
            return done;
        }
        row.reset();
    }
    return Done{};
}

} // namespace

Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path& path,
                                                       std::size_t connections) {
    if (auto folder = make_private_folder(path.parent_path()); !folder) {
        return std::move(folder).problem();
    }
    if (auto file = make_private_file(path); !file) {
        return std::move(file).problem();
    }
    auto pool = SqlitePool::open(path, connections);
    if (!pool) {
        return std::move(pool).problem();
    }
    return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(pool).value()));
}

Result<AccountId> SqliteStore::create_account(const NewAccount& account) {
    const std::lock_guard writing(m_write_mutex);
    auto connection = m_pool->acquire();
    auto insert = connection->query("INSERT INTO accounts (username, username_key, "
                                    "password_hash, created_at) VALUES (?1, ?2, ?3, ?4) "
                                    "RETURNING id");
    if (!insert) {
        return std::move(insert).problem();
    }
    SqliteQuery& query = **insert;
    query.bind(1, account.username)
        .bind(2, account.username_key)
        .bind(3, account.password_hash)
        .bind(4, to_seconds(account.created_at));
    auto row = query.step();
    if (!row) {
        if (connection->last_failure_was_uniqueness()) {
            return problem(ProblemKind::Conflict, "user name taken");
        }
        return std::move(row).problem();
    }
    const AccountId id = query.integer(0);
    // RETURNING yields the row before the insert is complete; finish it before answering.
    while (true) {
        auto more = query.step();
        if (!more) {
            return std::move(more).problem();
        }
        if (!more.value()) {
            break;
        }
    }
    return id;
}

Result<std::optional<Account>> SqliteStore::find_account(const std::string& username_key) {
    auto connection = m_pool->acquire();
    auto select = connection->query(
        "SELECT id, username, password_hash FROM accounts WHERE username_key = ?1");
    if (!select) {
        return std::move(select).problem();
    }
    SqliteQuery& query = **select;
    query.bind(1, username_key);
    auto row = query.step();
    if (!row) {
        return std::move(row).problem();
    }
    if (!row.value()) {
        return std::optional<Account>();
    }
    return std::optional<Account>(Account{query.integer(0), query.text(1), query.text(2)});
}

Result<void> SqliteStore::save_token(const TokenGrant& grant) {
    const std::lock_guard writing(m_write_mutex);
    auto connection = m_pool->acquire();
    auto insert = connection->query(
        "INSERT INTO tokens (digest, account_id, expires_at) VALUES (?1, ?2, ?3)");
    if (!insert) {
        return std::move(insert).problem();
    }
    return (*insert)
        ->bind(1, std::span<const unsigned char>(grant.digest))
        .bind(2, grant.account)
        .bind(3, to_seconds(grant.expires_at))
        .run();
}

Result<std::optional<TokenGrant>> SqliteStore::find_token(const TokenDigest& digest) {
    auto connection = m_pool->acquire();
    auto select = connection->query("SELECT account_id, expires_at FROM tokens WHERE digest = ?1");
    if (!select) {
        return std::move(select).problem();
    }
    SqliteQuery& query = **select;
    query.bind(1, std::span<const unsigned char>(digest));
    auto row = query.step();
    if (!row) {
        return std::move(row).problem();
    }
    if (!row.value()) {
        return std::optional<TokenGrant>();
    }
    return std::optional<TokenGrant>(
        TokenGrant{digest, query.integer(0), from_seconds(query.integer(1))});
}

Result<void> SqliteStore::forget_tokens_expired_by(TimePoint moment) {
    const std::lock_guard writing(m_write_mutex);
    auto connection = m_pool->acquire();
    auto remove = connection->query("DELETE FROM tokens WHERE expires_at <= ?1");
    if (!remove) {
        return std::move(remove).problem();
    }
    return (*remove)->bind(1, to_seconds(moment)).run();
}

Result<std::vector<StoredConnection>> SqliteStore::load_connections(AccountId account) {
    auto connection = m_pool->acquire();
    auto select = connection->query(
        "SELECT id, name, rustdesk_id, sealed_password, auto_connect FROM connections "
        "WHERE account_id = ?1 ORDER BY position");
    if (!select) {
        return std::move(select).problem();
    }
    SqliteQuery& query = **select;
    query.bind(1, account);
    std::vector<StoredConnection> list;
    while (true) {
        auto row = query.step();
        if (!row) {
            return std::move(row).problem();
        }
        if (!row.value()) {
            break;
        }
        StoredConnection record{query.text(0), query.text(1), query.text(2), std::nullopt,
                                query.integer(4) != 0};
        if (!query.is_null(3)) {
            record.sealed_password = query.blob(3);
        }
        list.push_back(std::move(record));
    }
    return list;
}

Result<void> SqliteStore::replace_connections(AccountId account,
                                              const std::vector<StoredConnection>& list) {
    const std::lock_guard writing(m_write_mutex);
    auto connection = m_pool->acquire();
    if (auto begun = connection->execute("BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    if (auto inserted = insert_connections(*connection, account, list); !inserted) {
        (void)connection->execute("ROLLBACK");
        return inserted;
    }
    if (auto committed = connection->execute("COMMIT"); !committed) {
        (void)connection->execute("ROLLBACK");
        return committed;
    }
    return Done{};
}

} // namespace halvorin::account
