# libcsv, the CSV reader and writer of the list's import and export (target `csv`): Debian's
# shared library on Linux; on Windows its source from Debian's archive, brought by
# scripts/fetch-windows-deps at a pinned version and built as libcsv.dll beside our programs,
# as its licence (LGPL 2.1) asks of a program that ships it.
if(WIN32)
  set(HALVORIN_LIBCSV_SOURCE ${PROJECT_SOURCE_DIR}/build/third_party/libcsv-3.0.3 CACHE PATH
      "libcsv's source tree")
  if(NOT EXISTS ${HALVORIN_LIBCSV_SOURCE}/libcsv.c)
    message(FATAL_ERROR "libcsv's source is missing: run scripts/fetch-windows-deps")
  endif()
  enable_language(C)
  add_library(csv SHARED ${HALVORIN_LIBCSV_SOURCE}/libcsv.c)
  target_include_directories(csv SYSTEM PUBLIC ${HALVORIN_LIBCSV_SOURCE})
  # Outside code: built as its authors wrote it, without our warnings; every function exported,
  # and no DLL of the compiler's own runtime needed beside it.
  set_target_properties(csv PROPERTIES COMPILE_OPTIONS "" PREFIX "lib"
                                       RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src)
  target_compile_options(csv PRIVATE -w)
  target_link_options(csv PRIVATE -static-libgcc -Wl,--export-all-symbols)
  # The tests' programs run from their own folder and need it there too.
  add_custom_command(TARGET csv POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:csv> ${CMAKE_BINARY_DIR}/tests/)
else()
  find_path(HALVORIN_LIBCSV_INCLUDE csv.h REQUIRED)
  find_library(HALVORIN_LIBCSV csv REQUIRED)
  add_library(csv UNKNOWN IMPORTED)
  set_target_properties(csv PROPERTIES IMPORTED_LOCATION ${HALVORIN_LIBCSV}
                                       INTERFACE_INCLUDE_DIRECTORIES ${HALVORIN_LIBCSV_INCLUDE})
endif()
