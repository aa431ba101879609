#pragma once

#include "core/result.h"
#include "store/list_transaction.h"
#include "store/records.h"

#include <memory>
#include <optional>
#include <string>

namespace halvorin::account {

// Everything the service keeps. Implementations must be safe to call from many threads.
class Store {
  public:
    virtual ~Store() = default;

    // Fails with ProblemKind::Conflict when the name's key is taken.
    virtual Result<AccountId> create_account(const NewAccount& account) = 0;
    virtual Result<std::optional<Account>> find_account(const std::string& username_key) = 0;
    virtual Result<std::optional<Account>> account_by_id(AccountId account) = 0;
    // In one transaction: the new hash, and every sign-in of the account but `kept` revoked.
    virtual Result<void> change_password(AccountId account, const std::string& password_hash,
                                         SignInId kept) = 0;
    // The account and everything it holds (PCs, machines, sign-ins, second step), at once.
    virtual Result<void> delete_account(AccountId account) = 0;

    // Ties the grant to its machine (made if new) and marks that machine seen.
    virtual Result<void> save_token(const TokenGrant& grant) = 0;
    virtual Result<std::optional<TokenGrant>> find_token(const TokenDigest& digest) = 0;
    virtual Result<void> revoke_token(const SignIn& sign_in) = 0;
    virtual Result<void> touch_machine(MachineId machine, TimePoint seen_at) = 0;
    // Sign-ins expired by tokens_by, machines last seen before machines_by and machines without
    // an id of their own once their sign-ins are gone; what those machines knew of their lists
    // goes with them.
    virtual Result<void> forget_expired(TimePoint tokens_by, TimePoint machines_by) = 0;

    // The second step. A setup replaces one not yet enabled.
    virtual Result<std::optional<TotpState>> find_totp(AccountId account) = 0;
    virtual Result<void> save_totp_setup(AccountId account,
                                         const std::vector<unsigned char>& sealed_secret) = 0;
    // Turns it on, with step as the last code used, and replaces the recovery codes.
    virtual Result<void> enable_totp(AccountId account, std::int64_t step,
                                     const std::vector<ContentDigest>& recovery_codes) = 0;
    virtual Result<void> disable_totp(AccountId account) = 0;
    // Whether the code of this time step may be used, and is now used: only a step later than
    // the last one used is taken, once, whichever instance asks.
    virtual Result<bool> use_totp_step(AccountId account, std::int64_t step) = 0;
    // Whether the recovery code was there; it is gone now.
    virtual Result<bool> use_recovery_code(AccountId account, const ContentDigest& code) = 0;

    // Expired tickets go when a new one is saved.
    virtual Result<void> save_ticket(const SecondStepTicket& ticket, TimePoint now) = 0;
    virtual Result<std::optional<SecondStepTicket>> find_ticket(const TokenDigest& digest) = 0;
    virtual Result<void> delete_ticket(const TokenDigest& digest) = 0;

    // Write transactions of one store run one at a time; read ones run beside them.
    virtual Result<std::unique_ptr<ListTransaction>> open_list(const SignIn& sign_in,
                                                               ListAccess access) = 0;
};

} // namespace halvorin::account
