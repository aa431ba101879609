/*
 * Turns the service's results into JSON texts: objects for a sign-in, a saved count or an error,
 * an array for a list.
 */
#pragma once

#include "domain/accounts.h"
#include "domain/connection.h"

#include <string>
#include <string_view>
#include <vector>

namespace halvorin::account {

std::string encode_signed_in(const SignedIn& signed_in);
std::string encode_connections(const std::vector<Connection>& list);
std::string encode_saved(std::size_t count);
std::string encode_error(std::string_view text);

} // namespace halvorin::account
