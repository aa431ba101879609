# Offers the host's TOML library to the Windows build, header-only, through a folder that holds
# its headers and nothing else. The host's own package links a shared library built for Linux.
if(TARGET tomlplusplus::tomlplusplus)
  return()
endif()

find_path(HALVORIN_HOST_TOML_INCLUDE toml++/toml.h
  PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT HALVORIN_HOST_TOML_INCLUDE)
  set(tomlplusplus_FOUND FALSE)
  set(tomlplusplus_NOT_FOUND_MESSAGE "toml++/toml.h is not installed (libtomlplusplus-dev)")
  return()
endif()

set(_halvorin_toml_include ${CMAKE_BINARY_DIR}/host-toml/include)
file(MAKE_DIRECTORY ${_halvorin_toml_include})
if(NOT EXISTS ${_halvorin_toml_include}/toml++)
  file(CREATE_LINK ${HALVORIN_HOST_TOML_INCLUDE}/toml++ ${_halvorin_toml_include}/toml++
       SYMBOLIC)
endif()

add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${_halvorin_toml_include}
  INTERFACE_COMPILE_DEFINITIONS TOML_HEADER_ONLY=1)
set(tomlplusplus_FOUND TRUE)
