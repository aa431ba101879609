# The host's package decides which versions it satisfies.
file(GLOB _halvorin_host_toml_version
  /usr/lib/*/cmake/tomlplusplus/tomlplusplusConfigVersion.cmake
  /usr/lib/cmake/tomlplusplus/tomlplusplusConfigVersion.cmake)
if(_halvorin_host_toml_version)
  list(GET _halvorin_host_toml_version 0 _halvorin_host_toml_version)
  include(${_halvorin_host_toml_version})
else()
  set(PACKAGE_VERSION "0")
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
