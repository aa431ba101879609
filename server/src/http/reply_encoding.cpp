#include "http/reply_encoding.h"

#include <nlohmann/json.hpp>

namespace halvorin::account {

namespace {

// Keeps members in the order written, as the page's own records have them.
using OrderedJson = nlohmann::ordered_json;

// Stored texts came in as valid UTF-8; replacing rather than throwing keeps a bad row from
// turning into an exception.
std::string dump(const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace

std::string encode_signed_in(const SignedIn& signed_in) {
    return dump(OrderedJson{{"token", signed_in.token}, {"username", signed_in.username}});
}

std::string encode_second_step(const SecondStepWanted& wanted) {
    return dump(OrderedJson{{"second_step", true}, {"ticket", wanted.ticket}});
}

std::string encode_totp_setup(const TotpSetup& setup) {
    return dump(OrderedJson{{"secret", setup.secret}, {"otpauth_uri", setup.otpauth_uri}});
}

std::string encode_recovery_codes(const std::vector<std::string>& codes) {
    return dump(OrderedJson{{"recovery_codes", codes}});
}

std::string encode_connections(const std::vector<Connection>& list) {
    OrderedJson array = OrderedJson::array();
    for (const Connection& record : list) {
        OrderedJson element = OrderedJson::object();
        element["id"] = record.id;
        element["name"] = record.name;
        element["rustdesk_id"] = record.rustdesk_id;
        element["password"] =
            record.password ? OrderedJson(*record.password) : OrderedJson(nullptr);
        element["auto_connect"] = record.auto_connect;
        // Only when there are some: a PC without tags reads as it did before tags.
        if (record.tags && !record.tags->empty()) {
            element["tags"] = *record.tags;
        }
        array.push_back(std::move(element));
    }
    return dump(array);
}

std::string encode_saved(std::size_t count) {
    return dump(OrderedJson{{"saved", count}});
}

std::string encode_error(std::string_view text) {
    return dump(OrderedJson{{"error", text}});
}

} // namespace halvorin::account
