#include "core/texts.h"

namespace halvorin::account::texts {

namespace {

// rest must begin with the particle that attaches to 항목, since no space is put between:
// missing_field("port") gives 'port' 항목이 없습니다.
std::string about_field(std::string_view field, std::string_view rest) {
    std::string text = "'";
    text += field;
    text += "' 항목";
    text += rest;
    return text;
}

} // namespace

std::string password_too_long(std::size_t max_characters) {
    return "비밀번호는 " + std::to_string(max_characters) + "자 이하여야 합니다";
}

std::string too_many_attempts(std::size_t minutes) {
    return "로그인 시도가 너무 많습니다. " + std::to_string(minutes) + "분 후에 다시 시도하세요";
}

std::string too_many_registrations(std::size_t minutes) {
    return "가입 시도가 너무 많습니다. " + std::to_string(minutes) + "분 후에 다시 시도하세요";
}

std::string missing_field(std::string_view field) {
    return about_field(field, "이 없습니다");
}

std::string field_not_string(std::string_view field) {
    return about_field(field, "은 문자열이어야 합니다");
}

std::string field_not_string_or_null(std::string_view field) {
    return about_field(field, "은 문자열 또는 null이어야 합니다");
}

std::string field_not_boolean(std::string_view field) {
    return about_field(field, "은 true 또는 false여야 합니다");
}

std::string field_not_array(std::string_view field) {
    return about_field(field, "은 배열이어야 합니다");
}

std::string field_not_object(std::string_view field) {
    return about_field(field, "은 객체여야 합니다");
}

std::string field_too_long(std::string_view field, std::size_t max_characters) {
    return about_field(field, "은 " + std::to_string(max_characters) + "자 이하여야 합니다");
}

std::string duplicate_id(std::string_view field) {
    return about_field(field, "의 id가 다른 PC와 겹칩니다");
}

std::string too_many_connections(std::size_t max_connections) {
    return "PC는 한 계정에 최대 " + std::to_string(max_connections) + "대까지 저장할 수 있습니다";
}

std::string too_many_tags(std::string_view field, std::size_t max_tags) {
    return about_field(field,
                       "에는 태그를 " + std::to_string(max_tags) + "개까지 붙일 수 있습니다");
}

std::string tag_empty(std::string_view field) {
    return about_field(field, "은 빈 태그입니다");
}

std::string tag_control_character(std::string_view field) {
    return about_field(field, "에 태그에 쓸 수 없는 제어 문자가 있습니다");
}

std::string tag_not_trimmed(std::string_view field) {
    return about_field(field, "의 앞이나 뒤에 공백이 있습니다");
}

std::string tag_repeated(std::string_view field) {
    return about_field(field, "은 같은 PC의 앞선 태그와 같습니다(대소문자 무시)");
}

} // namespace halvorin::account::texts
