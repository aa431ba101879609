# The Debian package, made by `cpack` in a Linux build (`make package`): the programs in
# /usr/bin, the menu entry with its icon, and the account service's unit, disabled, with the
# maintainer scripts that make and remove its system user.
set(HALVORIN_PACKAGE_MAINTAINER "Halvorin Manager maintainers <maintainers@halvorin.invalid>"
    CACHE STRING "Maintainer field of the Debian package: a name and an address")

set(halvorin_app_id com.halvorin.manager)
set(halvorin_linux_files ${PROJECT_SOURCE_DIR}/packaging/linux)
set(halvorin_icon ${PROJECT_SOURCE_DIR}/packaging/icons/halvorin-manager.svg)
set(halvorin_docs share/doc/halvorin-manager)
set(halvorin_packaging_out ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS halvorin-manager halvorin-cli DESTINATION bin)
install(FILES ${halvorin_linux_files}/${halvorin_app_id}.desktop DESTINATION share/applications)
install(FILES ${halvorin_icon} DESTINATION share/icons/hicolor/scalable/apps
        RENAME ${halvorin_app_id}.svg)

# Menus that draw no SVG take these sizes, drawn from the one SVG.
find_program(HALVORIN_RSVG_CONVERT rsvg-convert)
if(HALVORIN_RSVG_CONVERT)
  set(halvorin_pngs)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${halvorin_packaging_out}/icons/${size}/${halvorin_app_id}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${halvorin_packaging_out}/icons/${size}
      COMMAND ${HALVORIN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${halvorin_icon}
      DEPENDS ${halvorin_icon}
      VERBATIM)
    list(APPEND halvorin_pngs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(halvorin_icons ALL DEPENDS ${halvorin_pngs})
else()
  # Builds go on without it; only a package would lack the icons, so making one fails.
  install(CODE "message(FATAL_ERROR \"rsvg-convert (Debian's librsvg2-bin) is needed for the icons\")")
endif()

# Manual pages made from each program's --help and --version, so that they say the same.
find_program(HALVORIN_HELP2MAN help2man)
set(halvorin_man_names
    "halvorin-manager|window of the list of remote PCs reached through the RustDesk client"
    "halvorin-cli|run the commands of Halvorin Manager without a window"
    "halvorin-account|account service of Halvorin Manager")
if(HALVORIN_HELP2MAN)
  set(halvorin_man_pages)
  foreach(entry IN LISTS halvorin_man_names)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 summary)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${halvorin_packaging_out}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${halvorin_packaging_out}/man
      COMMAND ${HALVORIN_HELP2MAN} --no-info --version-option=--version --name=${summary}
              --output=${page} $<TARGET_FILE:${program}>
      COMMAND gzip -n -9 -f ${page}
      DEPENDS ${program}
      VERBATIM)
    list(APPEND halvorin_man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION share/man/man1)
  endforeach()
  add_custom_target(halvorin_man_pages ALL DEPENDS ${halvorin_man_pages})
else()
  install(CODE "message(FATAL_ERROR \"help2man is needed for the manual pages\")")
endif()

# A native package's change log, compressed without a time stamp so that it builds the same.
string(TIMESTAMP halvorin_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${halvorin_linux_files}/changelog.in ${halvorin_packaging_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${halvorin_packaging_out}/changelog.gz
  COMMAND gzip -n -9 -k -f ${halvorin_packaging_out}/changelog
  DEPENDS ${halvorin_packaging_out}/changelog
  VERBATIM)
add_custom_target(halvorin_changelog ALL DEPENDS ${halvorin_packaging_out}/changelog.gz)
install(FILES ${halvorin_packaging_out}/changelog.gz ${halvorin_linux_files}/copyright
        DESTINATION ${halvorin_docs})

if(TARGET halvorin-account)
  install(TARGETS halvorin-account DESTINATION bin)
  install(FILES ${halvorin_linux_files}/halvorin-account.service DESTINATION lib/systemd/system)
  install(FILES ${PROJECT_SOURCE_DIR}/server/README.md DESTINATION ${halvorin_docs}
          RENAME README.account.md)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${halvorin_linux_files}/postinst ${halvorin_linux_files}/prerm
      ${halvorin_linux_files}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvorin-manager)
set(CPACK_PACKAGE_VENDOR "Halvorin")
set(CPACK_PACKAGE_CONTACT "${HALVORIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list of remote PCs reached through the RustDesk client")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Halvorin Manager keeps an operator's list of remote PCs and starts
remote-control and file-transfer sessions to them in the RustDesk client (not
included), through the operator's own rendezvous and relay server, and watches
whether each session still runs.
.
The package holds the window program halvorin-manager, halvorin-cli for
scripts, and the account service halvorin-account with a systemd unit,
installed disabled.")
include(CPack)
