# Offers the host's header-only JSON library to the Windows build through a folder that holds
# its headers and nothing else.
if(TARGET nlohmann_json::nlohmann_json)
  return()
endif()

find_path(HALVORIN_HOST_JSON_INCLUDE nlohmann/json.hpp
  PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT HALVORIN_HOST_JSON_INCLUDE)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "nlohmann/json.hpp is not installed (nlohmann-json3-dev)")
  return()
endif()

set(_halvorin_json_include ${CMAKE_BINARY_DIR}/host-json/include)
file(MAKE_DIRECTORY ${_halvorin_json_include})
if(NOT EXISTS ${_halvorin_json_include}/nlohmann)
  file(CREATE_LINK ${HALVORIN_HOST_JSON_INCLUDE}/nlohmann ${_halvorin_json_include}/nlohmann
       SYMBOLIC)
endif()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${_halvorin_json_include})
set(nlohmann_json_FOUND TRUE)
