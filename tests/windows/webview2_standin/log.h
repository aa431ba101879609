#pragma once

#include "platform/windows/windows_headers.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// What the shell asked of the stand-in, one JSON object a line in the file that
// HALVORIN_WEBVIEW2_STANDIN_LOG names. Every line carries "step": the number of the test's
// step that was running when it was written, 0 before the first.
namespace halvorin::standin {

void open_log(std::wstring path);
void set_current_step(int step);
void record(nlohmann::json fact);

std::string utf8(std::wstring_view text);
std::string utf8(LPCWSTR text);
std::wstring utf16(std::string_view text);

} // namespace halvorin::standin
