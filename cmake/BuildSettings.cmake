# The build's settings: the operator's rendezvous/relay server, its public key and the
# account service. Every value lives here and nowhere else.
set(HALVORIN_SERVER_ADDRESS "127.0.0.1" CACHE STRING
    "Address of the rendezvous and relay server that every client session uses")
set(HALVORIN_SERVER_KEY "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" CACHE STRING
    "Public key of that server: 44 characters of Base64 ending in '='")
set(HALVORIN_API_BASE "http://127.0.0.1:8787/api" CACHE STRING
    "Base URL of the account service")
# Off in every build meant for operators, the packages' included.
option(HALVORIN_BROWSER_TOOLS
       "Leave the web view's developer tools, its own keys (reload, print, ...) and its full context menu on, for the page's developers"
       OFF)

# The values go into the client's settings file between single quotes, unescaped.
if(HALVORIN_SERVER_ADDRESS STREQUAL "" OR HALVORIN_SERVER_ADDRESS MATCHES "['\"\n\r\t ]")
  message(FATAL_ERROR "HALVORIN_SERVER_ADDRESS must not be empty or hold a quote, a blank or a line break")
endif()
if(NOT HALVORIN_SERVER_KEY MATCHES "^[A-Za-z0-9+/]+=$")
  message(FATAL_ERROR "HALVORIN_SERVER_KEY must be 44 characters of Base64 ending in '='")
endif()
string(LENGTH "${HALVORIN_SERVER_KEY}" _halvorin_key_length)
if(NOT _halvorin_key_length EQUAL 44)
  message(FATAL_ERROR "HALVORIN_SERVER_KEY must be 44 characters of Base64 ending in '='")
endif()
if(NOT HALVORIN_API_BASE MATCHES "^https?://[^\"'\\\\ \n]+$")
  message(FATAL_ERROR "HALVORIN_API_BASE must be an http or https URL without quotes or blanks")
endif()
# The page sends sign-in passwords and the PCs' passwords to this address.
if(HALVORIN_API_BASE MATCHES "^http://" AND
   NOT HALVORIN_API_BASE MATCHES "^http://(127\\.0\\.0\\.1|localhost|\\[::1\\])(:[0-9]+)?(/|$)")
  message(FATAL_ERROR "HALVORIN_API_BASE must use https unless it names this machine (127.0.0.1, localhost or [::1])")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
