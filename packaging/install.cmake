# What `cmake --install` puts where, in Debian's places below the prefix:
# the two programs, the menu entry, its icon, the AppStream metainfo, the
# manual pages (gzipped), bash completion and the package's documents.
# Libraries, tests, benchmarks and test helpers are not installed.

include(GNUInstallDirs)

set(PELKO_PACKAGE_NAME pelko-mqtt-client)
# The menu entry and the icon are named after the program.
set(PELKO_DESKTOP_ID pelko-mqtt-client)
set(PELKO_APPSTREAM_ID "org.example.pelko_mqtt_client" CACHE STRING
    "AppStream component ID: the maker's domain reversed, then the program")
set(PELKO_PACKAGE_MAINTAINER "Pelko team <pelko@example.org>" CACHE STRING
    "Maintainer of the Debian package and its changelog: name <address>")
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/${PELKO_PACKAGE_NAME})

# Folders the install makes are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS pelko-mqtt-client pelko-mqtt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compiler's notes, as
# Debian's own strip step does.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(_program IN ITEMS pelko-mqtt-client pelko-mqtt)
      execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note
                        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/${_program}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
]] _strip_notes @ONLY)
install(CODE "${_strip_notes}")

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
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/changelog.in ${_out}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/pelko-mqtt.1.in ${_out}/pelko-mqtt.1 @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/pelko-mqtt-client.1.in ${_out}/pelko-mqtt-client.1 @ONLY)

# Manual pages and the changelog are installed gzipped, without a name or
# time stamp in the gzip header, so that the same sources give the same bytes.
find_program(PELKO_GZIP gzip REQUIRED)
set(_gzipped)
foreach(_file IN ITEMS pelko-mqtt.1 pelko-mqtt-client.1 changelog)
  add_custom_command(OUTPUT ${_out}/${_file}.gz
    COMMAND ${PELKO_GZIP} -9nc ${_out}/${_file} > ${_out}/${_file}.gz
    DEPENDS ${_out}/${_file}
    VERBATIM)
  list(APPEND _gzipped ${_out}/${_file}.gz)
endforeach()
add_custom_target(pelko_install_files ALL DEPENDS ${_gzipped})

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${PELKO_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${PELKO_DESKTOP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_out}/${PELKO_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_out}/pelko-mqtt.1.gz ${_out}/pelko-mqtt-client.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/pelko-mqtt.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pelko-mqtt)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/copyright ${_out}/changelog.gz DESTINATION ${_docdir})
