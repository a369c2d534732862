# Tests of the registry store and the version record reader.
add_executable(settings_plain_program ${CMAKE_CURRENT_SOURCE_DIR}/PlainProgram.cpp)
pelko_warnings(settings_plain_program)

add_executable(settings_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/UserRegistryTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VersionRecordTest.cpp)
target_link_libraries(settings_tests PRIVATE pelko_platform_settings pelko_platform_version GTest::gtest_main)
target_compile_definitions(settings_tests PRIVATE
  PELKO_PLAIN_PROGRAM="$<TARGET_FILE:settings_plain_program>")
add_dependencies(settings_tests settings_plain_program)
# Leading zeros are decimal: this is 2.10.0.305.
pelko_embed_version(settings_tests VERSION 2.010.0.0305)
pelko_warnings(settings_tests)
add_test(NAME settings_tests COMMAND settings_tests)
