# The Windows services of the platform layer, built with mingw-w64 or on Windows itself.
target_sources(halvorin_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_places_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_windows_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dpapi_secret_protector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folders_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_korean_text_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processes_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_arguments_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_file_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_random.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_exchange_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unicode_text_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf16.cpp)
# Windows 10 is the oldest system the program runs on; every text the API takes is UTF-16.
target_compile_definitions(halvorin_platform PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00
                                                    UNICODE _UNICODE)
target_link_libraries(halvorin_platform PUBLIC shell32 ole32 uuid crypt32 bcrypt user32 ws2_32
                                               normaliz)
# Winsock 2 must come before any <windows.h>, which a batch of other files would bring first.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tcp_exchange_windows.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
