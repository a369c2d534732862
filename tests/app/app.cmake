# Window tests (Qt Test, offscreen; those where the frame matters also on a
# real X server with a window manager).
add_library(pelko_app_test_fixture STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowFixture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowFixture.h
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowView.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WindowView.h)
target_include_directories(pelko_app_test_fixture PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_app_test_fixture PUBLIC pelko_app Qt6::Test)
pelko_warnings(pelko_app_test_fixture)

# pelko_app_test(<name> <source> [NO_VERSION] [LIBRARIES...]): the test
# <name>, run by the program test_<name>.
function(pelko_app_test name source)
  cmake_parse_arguments(ARG "NO_VERSION" "" "LIBRARIES" ${ARGN})
  set(target test_${name})
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  target_link_libraries(${target} PRIVATE pelko_app_test_fixture ${ARG_LIBRARIES})
  if(NOT ARG_NO_VERSION)
    pelko_embed_version(${target} VERSION 1.0.7.12)
  endif()
  pelko_warnings(${target})
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# A broker of the tests' own, scripted to misbehave, and a peer that records
# what a connection attempt sends.
add_library(pelko_app_test_broker STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/RecordingPeer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RecordingPeer.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ScriptedBroker.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ScriptedBroker.h)
target_include_directories(pelko_app_test_broker PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_app_test_broker PUBLIC Qt6::Network PRIVATE pelko_test_support)
pelko_warnings(pelko_app_test_broker)

pelko_app_test(app_window WindowTest.cpp LIBRARIES pelko_app_test_broker)
pelko_app_test(app_about AboutTest.cpp)
pelko_app_test(app_end_to_end WindowBrokerTest.cpp LIBRARIES pelko_test_support pelko_app_test_broker)
pelko_app_test(app_window_log WindowLogTest.cpp LIBRARIES pelko_app_test_broker)
pelko_app_test(app_tls_end_to_end WindowTlsBrokerTest.cpp LIBRARIES pelko_test_support)
# Without a version record: the failing version text is part of what it tests.
pelko_app_test(app_settings WindowSettingsTest.cpp NO_VERSION)

# The passwords in a keyring of the test's own (a private D-Bus session with
# gnome-keyring, unlocked); skipped where either is not installed.
add_executable(test_app_keyring ${CMAKE_CURRENT_SOURCE_DIR}/WindowKeyringTest.cpp)
target_link_libraries(test_app_keyring PRIVATE pelko_app_test_fixture)
pelko_embed_version(test_app_keyring VERSION 1.0.7.12)
pelko_warnings(test_app_keyring)
add_test(NAME app_keyring COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring.sh $<TARGET_FILE:test_app_keyring>)
set_tests_properties(app_keyring PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" SKIP_RETURN_CODE 77 TIMEOUT 300)

# pelko_wm_test(<name> <target> [ARGS...]): the target's tests again on Xvfb
# with openbox, one X server at a time.
find_program(PELKO_XVFB_RUN xvfb-run)
find_program(PELKO_OPENBOX openbox)
function(pelko_wm_test name target)
  if(NOT PELKO_XVFB_RUN OR NOT PELKO_OPENBOX)
    message(STATUS "${name}: xvfb-run or openbox missing, not added")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-openbox.sh $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xserver TIMEOUT 300)
endfunction()

pelko_wm_test(app_settings_wm test_app_settings)
pelko_wm_test(app_about_wm test_app_about)
# Keyboard focus as a window manager hands it out.
pelko_wm_test(app_window_wm test_app_window tabOrderFollowsTheLayout)
# The message box around a pinned main window.
pelko_wm_test(util_msgdialog_wm test_util --gtest_filter=MsgDialog*)

# The window's wording, without a window.
add_executable(test_app_wording ${CMAKE_CURRENT_SOURCE_DIR}/WindowWordingTest.cpp)
target_link_libraries(test_app_wording PRIVATE pelko_app GTest::gtest_main)
pelko_warnings(test_app_wording)
add_test(NAME app_wording COMMAND test_app_wording)
