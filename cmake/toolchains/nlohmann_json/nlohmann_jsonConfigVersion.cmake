# The host's package decides which versions it satisfies.
set(_halvorin_host_json_version /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
if(EXISTS ${_halvorin_host_json_version})
  include(${_halvorin_host_json_version})
else()
  set(PACKAGE_VERSION "0")
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
