# Secrets in the desktop's keyring, for the window's passwords.
find_package(Qt6Keychain REQUIRED)
add_library(pelko_platform_keyring STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/Keyring.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Keyring.cpp)
target_include_directories(pelko_platform_keyring PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_platform_keyring PUBLIC Qt6::Core PRIVATE Qt6Keychain::Qt6Keychain)
pelko_warnings(pelko_platform_keyring)
