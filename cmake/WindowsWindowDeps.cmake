# The Windows window's two outside sources, brought by scripts/fetch-windows-deps at pinned
# versions: the WebView2 SDK's headers and Brotli's decoder. Sets HALVORIN_WINDOWS_WINDOW when
# both are there and defines the libraries webview2_sdk and brotli_decoder.
set(HALVORIN_WEBVIEW2_INCLUDE ${PROJECT_SOURCE_DIR}/build/third_party/webview2-1.0.2903.40/include
    CACHE PATH "The WebView2 SDK's headers")
set(HALVORIN_BROTLI_SOURCE ${PROJECT_SOURCE_DIR}/build/third_party/brotli-1.0.9 CACHE PATH
    "Brotli's source tree, for its decoder")

set(HALVORIN_WINDOWS_WINDOW OFF)
if(NOT EXISTS ${HALVORIN_WEBVIEW2_INCLUDE}/WebView2.h OR
   NOT EXISTS ${HALVORIN_BROTLI_SOURCE}/c/dec/decode.c)
  message(STATUS "The Windows window is left out: run scripts/fetch-windows-deps for the "
                 "WebView2 SDK and Brotli's source")
  return()
endif()
set(HALVORIN_WINDOWS_WINDOW ON)

add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE ${HALVORIN_WEBVIEW2_INCLUDE})

enable_language(C)
set(brotli_c ${HALVORIN_BROTLI_SOURCE}/c)
add_library(brotli_decoder STATIC
  ${brotli_c}/common/constants.c ${brotli_c}/common/context.c ${brotli_c}/common/dictionary.c
  ${brotli_c}/common/platform.c ${brotli_c}/common/transform.c ${brotli_c}/dec/bit_reader.c
  ${brotli_c}/dec/decode.c ${brotli_c}/dec/huffman.c ${brotli_c}/dec/state.c)
target_include_directories(brotli_decoder SYSTEM PUBLIC ${brotli_c}/include)
# Outside code: built as its authors wrote it, without our warnings.
set_target_properties(brotli_decoder PROPERTIES COMPILE_OPTIONS "")
target_compile_options(brotli_decoder PRIVATE -w)
