# Tests of the utility routines; window parts run offscreen.
add_executable(util_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TempConfigHome.h
  ${CMAKE_CURRENT_SOURCE_DIR}/RegistryValuesTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VersionTextTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ScramblerTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/InputHistoryTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MsgDialogTest.cpp)
target_link_libraries(util_tests PRIVATE pelko_util GTest::gtest)
pelko_embed_version(util_tests)
pelko_warnings(util_tests)
add_test(NAME util_tests COMMAND util_tests)
set_tests_properties(util_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# Built without the version record on purpose.
add_executable(util_version_missing_tests ${CMAKE_CURRENT_SOURCE_DIR}/VersionMissingTest.cpp)
target_link_libraries(util_version_missing_tests PRIVATE pelko_util GTest::gtest_main)
pelko_warnings(util_version_missing_tests)
add_test(NAME util_version_missing_tests COMMAND util_version_missing_tests)
