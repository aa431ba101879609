#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every text that the page shows to the operator, in one place.
namespace halvorin::account::texts {

inline constexpr std::string_view user_name_taken = "이미 사용 중인 아이디입니다";
inline constexpr std::string_view wrong_credentials = "아이디 또는 비밀번호가 올바르지 않습니다";
inline constexpr std::string_view invalid_user_name =
    "아이디는 3~32자의 영문, 숫자, 마침표(.), 밑줄(_), 하이픈(-)만 사용할 수 있습니다";
inline constexpr std::string_view password_too_short = "비밀번호는 4자 이상이어야 합니다";
inline constexpr std::string_view login_required = "로그인이 필요합니다";
inline constexpr std::string_view wrong_password = "비밀번호가 올바르지 않습니다";
inline constexpr std::string_view wrong_code = "인증 코드가 올바르지 않습니다";
inline constexpr std::string_view invalid_machine = "'machine' 항목은 UUID 형식이어야 합니다";
inline constexpr std::string_view second_step_expired = "인증 시간이 지났습니다. 다시 로그인하세요";
inline constexpr std::string_view second_step_already_on = "2단계 인증이 이미 켜져 있습니다";
inline constexpr std::string_view second_step_not_set_up = "2단계 인증 설정을 먼저 시작하세요";
inline constexpr std::string_view second_step_off = "2단계 인증이 켜져 있지 않습니다";
inline constexpr std::string_view account_disabled =
    "사용이 중지된 계정입니다. 관리자에게 문의하세요";
inline constexpr std::string_view session_expired = "로그인이 만료되었습니다. 다시 로그인하세요";
inline constexpr std::string_view malformed_json = "요청 내용이 올바른 JSON 형식이 아닙니다";
inline constexpr std::string_view body_not_object = "요청 내용은 JSON 객체여야 합니다";
inline constexpr std::string_view body_too_large = "요청 내용이 너무 큽니다";
inline constexpr std::string_view json_content_type_required =
    "요청 형식(Content-Type)은 application/json이어야 합니다";
inline constexpr std::string_view not_found = "요청한 주소를 찾을 수 없습니다";
inline constexpr std::string_view bad_request = "잘못된 요청입니다";
inline constexpr std::string_view origin_not_allowed = "허용되지 않은 출처의 요청입니다";
inline constexpr std::string_view unstorable_character =
    "PC 정보에 저장할 수 없는 문자(NUL 등)가 있습니다";
inline constexpr std::string_view internal_error =
    "서버에 오류가 발생했습니다. 잠시 후 다시 시도하세요";

std::string password_too_long(std::size_t max_characters);
std::string too_many_attempts(std::size_t minutes);
std::string too_many_registrations(std::size_t minutes);
inline constexpr std::string_view database_unavailable =
    "데이터베이스가 응답하지 않습니다. 잠시 후 다시 시도하세요";
inline constexpr std::string_view busy = "서버가 바쁩니다. 잠시 후 다시 시도하세요";
std::string missing_field(std::string_view field);
std::string field_not_string(std::string_view field);
std::string field_not_string_or_null(std::string_view field);
std::string field_not_boolean(std::string_view field);
std::string field_not_array(std::string_view field);
std::string field_not_object(std::string_view field);
std::string field_too_long(std::string_view field, std::size_t max_characters);
std::string duplicate_id(std::string_view field);
std::string too_many_connections(std::size_t max_connections);
std::string too_many_tags(std::string_view field, std::size_t max_tags);
std::string tag_empty(std::string_view field);
std::string tag_control_character(std::string_view field);
std::string tag_not_trimmed(std::string_view field);
std::string tag_repeated(std::string_view field);

} // namespace halvorin::account::texts
