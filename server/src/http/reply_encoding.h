/*
 * Encoders that turn the service's results into compact JSON text for reply bodies, members in the
 * order written; invalid UTF-8 in a value is replaced rather than raising an exception.
 */
#pragma once

#include "domain/accounts.h"
#include "domain/connection.h"

#include <string>
#include <string_view>
#include <vector>

namespace halvorin::account {

std::string encode_signed_in(const SignedIn& signed_in);
// {"second_step": true, "ticket": ticket}
std::string encode_second_step(const SecondStepWanted& wanted);
std::string encode_totp_setup(const TotpSetup& setup);
std::string encode_recovery_codes(const std::vector<std::string>& codes);
// An absent password is written as null, while absent or empty tags leave their member out.
std::string encode_connections(const std::vector<Connection>& list);
std::string encode_saved(std::size_t count);
std::string encode_error(std::string_view text);

} // namespace halvorin::account
