# The Debian package, made by CPack from the install rules (scripts/package.sh).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PELKO_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Pelko team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PELKO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

set(CPACK_DEBIAN_PACKAGE_NAME ${PELKO_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PELKO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PELKO_WEBSITE_URL})
# Dependencies come from the libraries the programs link, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# First line: the synopsis; the rest: the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[desktop MQTT client with a command-line twin
Pelko MQTT Client is a small desktop window for talking to an MQTT broker:
connect over TCP, TLS or a WebSocket with MQTT 3.1, 3.1.1 or 5.0,
directly or through a SOCKS5 or HTTP proxy, subscribe to a topic,
publish text to it and read the messages that arrive in a log. The
password can be kept in the desktop's keyring.
.
The package also holds pelko-mqtt, a command-line tool whose sub and pub
commands take the options of mosquitto_sub and mosquitto_pub, for scripts
and shell loops.]=])

include(CPack)
