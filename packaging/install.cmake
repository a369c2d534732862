# What `cmake --install` puts where, in Debian's places below the prefix, in
# two components, one package each: "window" (pelko-mqtt-client: the window,
# its menu entry, icon, AppStream metainfo and manual page) and "tool"
# (pelko-mqtt: the command-line tool, its manual page and bash completion).
# Each has its documents. Libraries, tests, benchmarks and test helpers are
# not installed.

include(GNUInstallDirs)

set(PELKO_PACKAGE_NAME pelko-mqtt-client)
set(PELKO_TOOL_PACKAGE_NAME pelko-mqtt)
# The menu entry and the icon are named after the program.
set(PELKO_DESKTOP_ID pelko-mqtt-client)
set(PELKO_APPSTREAM_ID "org.example.pelko_mqtt_client" CACHE STRING
    "AppStream component ID: the maker's domain reversed, then the program")
set(PELKO_PACKAGE_MAINTAINER "Pelko team <pelko@example.org>" CACHE STRING
    "Maintainer of the Debian package and its changelog: name <address>")

# Folders the install makes are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS pelko-mqtt-client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
install(TARGETS pelko-mqtt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
# The tool's TLS module (PELKO_TLS_MODULE), where the tool looks for it: a
# private plugin, not a library for others, so no SONAME and no execute bit.
if(TARGET pelko-mqtt-tls)
  install(TARGETS pelko-mqtt-tls LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/pelko-mqtt
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT tool)
endif()
# A stripped install (the package's) also drops the compiler's notes, as
# Debian's own strip step does.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(_program IN ITEMS @CMAKE_INSTALL_BINDIR@/pelko-mqtt-client @CMAKE_INSTALL_BINDIR@/pelko-mqtt
                              @CMAKE_INSTALL_LIBDIR@/pelko-mqtt/pelko-mqtt-tls.so)
      set(_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${_program}")
      if(EXISTS "${_file}")
        execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note "${_file}"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()
]] _strip_notes @ONLY)
# Last in each component: the program is installed by then.
set(_pelko_strip_notes "${_strip_notes}")

# The release date as the changelog writes it: "Mon, 14 Dec 2026 00:00:00 +0000".
if(NOT PELKO_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "PELKO_RELEASE_DATE '${PELKO_RELEASE_DATE}' is not YYYY-MM-DD")
endif()
set(_daytext ${CMAKE_MATCH_3})
math(EXPR _year "${CMAKE_MATCH_1}")
math(EXPR _month "${CMAKE_MATCH_2}")
math(EXPR _day "${CMAKE_MATCH_3}")
# Zeller's congruence: 0 is Saturday; January and February count as months 13
# and 14 of the year before.
set(_m ${_month})
set(_y ${_year})
if(_m LESS 3)
  math(EXPR _m "${_m} + 12")
  math(EXPR _y "${_y} - 1")
endif()
math(EXPR _weekday "(${_day} + (13 * (${_m} + 1)) / 5 + ${_y} + ${_y} / 4 - ${_y} / 100 + ${_y} / 400) % 7")
set(_weekdays Sat Sun Mon Tue Wed Thu Fri)
list(GET _weekdays ${_weekday} _weekday)
math(EXPR _month0 "${_month} - 1")
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET _months ${_month0} _monthname)
set(PELKO_RELEASE_DATE_RFC2822 "${_weekday}, ${_daytext} ${_monthname} ${_year} 00:00:00 +0000")

set(_out ${CMAKE_CURRENT_BINARY_DIR})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/pelko-mqtt-client.metainfo.xml.in ${_out}/${PELKO_APPSTREAM_ID}.metainfo.xml @ONLY)
# One changelog per package, each under its package's name.
foreach(_package IN ITEMS ${PELKO_PACKAGE_NAME} ${PELKO_TOOL_PACKAGE_NAME})
  set(PELKO_CHANGELOG_PACKAGE ${_package})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/changelog.in ${_out}/${_package}/changelog @ONLY)
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/pelko-mqtt.1.in ${_out}/pelko-mqtt.1 @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/pelko-mqtt-client.1.in ${_out}/pelko-mqtt-client.1 @ONLY)

# Manual pages and the changelog are installed gzipped, without a name or
# time stamp in the gzip header, so that the same sources give the same bytes.
find_program(PELKO_GZIP gzip REQUIRED)
set(_gzipped)
foreach(_file IN ITEMS pelko-mqtt.1 pelko-mqtt-client.1 ${PELKO_PACKAGE_NAME}/changelog
                       ${PELKO_TOOL_PACKAGE_NAME}/changelog)
  add_custom_command(OUTPUT ${_out}/${_file}.gz
    COMMAND ${PELKO_GZIP} -9nc ${_out}/${_file} > ${_out}/${_file}.gz
    DEPENDS ${_out}/${_file}
    VERBATIM)
  list(APPEND _gzipped ${_out}/${_file}.gz)
endforeach()
add_custom_target(pelko_install_files ALL DEPENDS ${_gzipped})

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${PELKO_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT window)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${PELKO_DESKTOP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
install(FILES ${_out}/${PELKO_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
install(FILES ${_out}/pelko-mqtt-client.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
install(FILES ${_out}/pelko-mqtt.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/pelko-mqtt.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pelko-mqtt COMPONENT tool)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/copyright ${_out}/${PELKO_PACKAGE_NAME}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PELKO_PACKAGE_NAME} COMPONENT window)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/copyright ${_out}/${PELKO_TOOL_PACKAGE_NAME}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PELKO_TOOL_PACKAGE_NAME} COMPONENT tool)
install(CODE "${_pelko_strip_notes}" COMPONENT window)
install(CODE "${_pelko_strip_notes}" COMPONENT tool)
