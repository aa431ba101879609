#include "connection/connection_json_reader.h"
#include "connection/connection_json_writer.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any byte sequence either fails with a placed text or decodes to records that survive
// a round trip through both layouts unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace halvorin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = decode_connections(text);
    if (!decoded) {
        if (decoded.error().find(" at line ") == std::string::npos) {
            std::abort();
        }
        return 0;
    }
    for (const JsonLayout layout : {JsonLayout::Compact, JsonLayout::Indented}) {
        auto again = decode_connections(encode_connections(*decoded, layout));
        if (!again || *again != *decoded) {
            std::abort();
        }
    }
    return 0;
}
