# The two Debian packages, made by CPack from the install rules' two
# components (scripts/package.sh): pelko-mqtt-client (the window) and
# pelko-mqtt (the tool, which needs no Qt).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PELKO_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Pelko team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PELKO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL window tool)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ${PELKO_PACKAGE_NAME})
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${PELKO_TOOL_PACKAGE_NAME})
set(CPACK_DEBIAN_WINDOW_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_TOOL_FILE_NAME DEB-DEFAULT)
# The window works without the tool; whoever has it may want it.
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS ${PELKO_TOOL_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PELKO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PELKO_WEBSITE_URL})
# Dependencies come from the libraries the programs link, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# First line: the synopsis; the rest: the long description.
set(CPACK_DEBIAN_WINDOW_DESCRIPTION [=[desktop MQTT client
Pelko MQTT Client is a small desktop window for talking to an MQTT broker:
connect over TCP, TLS or a WebSocket with MQTT 3.1, 3.1.1 or 5.0,
directly or through a SOCKS5 or HTTP proxy, subscribe to a topic,
publish text to it and read the messages that arrive in a log. The
password can be kept in the desktop's keyring.
.
Its command-line twin is packaged apart as pelko-mqtt.]=])
set(CPACK_DEBIAN_TOOL_DESCRIPTION [=[command-line MQTT client with mosquitto's options
pelko-mqtt subscribes and publishes from scripts and shell loops: its sub
and pub commands take the options of mosquitto_sub and mosquitto_pub.
It speaks MQTT 3.1, 3.1.1 and 5.0 over TCP, TLS or a WebSocket, directly
or through a SOCKS5 or HTTP CONNECT proxy, with ALPN, and needs nothing
beyond the C and C++ libraries and OpenSSL.
.
It is the command-line twin of the desktop window pelko-mqtt-client.]=])

include(CPack)
