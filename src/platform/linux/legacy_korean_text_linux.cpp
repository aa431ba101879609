#include "platform/legacy_korean_text.h"

#include <cerrno>
#include <iconv.h>

namespace halvorin {

Result<std::string> utf8_from_cp949(std::string_view bytes) {
    iconv_t converter = iconv_open("UTF-8", "CP949");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return fail("이 시스템은 CP949 글자를 읽을 수 없습니다");
    }
    // A CP949 character of one or two bytes is at most three bytes of UTF-8.
    std::string out(bytes.size() * 3 / 2 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    const std::size_t converted = iconv(converter, &in, &in_left, &to, &to_left);
    const int error = errno;
    iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1)) {
        return fail(error == EILSEQ || error == EINVAL
                        ? "파일이 UTF-8도 CP949도 아닙니다 (바이트 " +
                              std::to_string(bytes.size() - in_left) + ")"
                        : "CP949 글자를 바꿀 수 없습니다");
    }
    out.resize(out.size() - to_left);
    return out;
}

} // namespace halvorin
