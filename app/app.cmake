# The window program: the main window, the About window and their images.

set(PELKO_WEBSITE_URL "https://example.org/" CACHE STRING "Maker's web site, opened from the About window's logo")
set(PELKO_TOOLS_URL "https://example.org/tools/" CACHE STRING "Maker's tools page, the About window's link")
set(PELKO_AUTHOR_CREDIT "by the Pelko team" CACHE STRING "Author credit in the About window")
set(PELKO_ABOUT_LOGO "${CMAKE_CURRENT_SOURCE_DIR}/images/logo.bmp" CACHE FILEPATH
    "Logo of the About window: a 250 x 46 bitmap, bottom-left pixel colour transparent")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/AppBuildValues.h.in ${CMAKE_CURRENT_BINARY_DIR}/AppBuildValues.h @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/logo.qrc.in ${CMAKE_CURRENT_BINARY_DIR}/logo.qrc @ONLY)

add_library(pelko_app STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/About.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/About.h
  ${CMAKE_CURRENT_SOURCE_DIR}/AboutNotice.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/AboutNotice.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Anchors.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Anchors.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Bitmaps.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Bitmaps.h
  ${CMAKE_CURRENT_SOURCE_DIR}/LogCommands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LogCommands.h
  ${CMAKE_CURRENT_SOURCE_DIR}/LogExport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LogExport.h
  ${CMAKE_CURRENT_SOURCE_DIR}/LogMemo.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LogMemo.h
  ${CMAKE_CURRENT_SOURCE_DIR}/MainControls.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MainControls.h
  ${CMAKE_CURRENT_SOURCE_DIR}/PasswordStore.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PasswordStore.h
  ${CMAKE_CURRENT_SOURCE_DIR}/PayloadText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PayloadText.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ProductName.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ProtocolHint.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ProtocolHint.h
  ${CMAKE_CURRENT_SOURCE_DIR}/SettingsBindings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SettingsBindings.h
  ${CMAKE_CURRENT_SOURCE_DIR}/StartInputs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/StartInputs.h
  ${CMAKE_CURRENT_SOURCE_DIR}/TlsDetails.h
  ${CMAKE_CURRENT_SOURCE_DIR}/TlsFields.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TlsFields.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Unit1.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Unit1.h
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowClient.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowClient.h
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowFont.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowFont.h
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowSettings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowSettings.h
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowSubscriptions.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowSubscriptions.h
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowWording.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowWording.h
  ${CMAKE_CURRENT_SOURCE_DIR}/app.qrc
  ${CMAKE_CURRENT_BINARY_DIR}/logo.qrc)
target_include_directories(pelko_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(pelko_app PUBLIC pelko_platform_link pelko_platform_keyring pelko_util Qt6::Widgets)
# Qt's keyword macros (slots, signals, emit) would clash with plain C++ names
# in the MQTT layer's headers.
target_compile_definitions(pelko_app PUBLIC QT_NO_KEYWORDS)
pelko_warnings(pelko_app)

add_executable(pelko-mqtt-client ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(pelko-mqtt-client PRIVATE pelko_app)
pelko_embed_version(pelko-mqtt-client)
pelko_warnings(pelko-mqtt-client)
