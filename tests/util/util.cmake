# Tests of the utility routines; window parts run offscreen.
add_executable(test_util
  ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TempConfigHome.h
  ${CMAKE_CURRENT_SOURCE_DIR}/RegistryValuesTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VersionTextTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ScramblerTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/InputHistoryTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MsgDialogTest.cpp)
target_link_libraries(test_util PRIVATE pelko_util GTest::gtest)
pelko_embed_version(test_util)
pelko_warnings(test_util)
add_test(NAME util COMMAND test_util)
set_tests_properties(util PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# Built without the version record on purpose.
add_executable(test_util_version_missing ${CMAKE_CURRENT_SOURCE_DIR}/VersionMissingTest.cpp)
target_link_libraries(test_util_version_missing PRIVATE pelko_util GTest::gtest_main)
pelko_warnings(test_util_version_missing)
add_test(NAME util_version_missing COMMAND test_util_version_missing)
