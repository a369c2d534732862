# Tests of the registry store and the version record reader.
add_executable(settings_plain_program ${CMAKE_CURRENT_SOURCE_DIR}/PlainProgram.cpp)
pelko_warnings(settings_plain_program)

add_executable(test_platform_settings
  ${CMAKE_CURRENT_SOURCE_DIR}/UserRegistryTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VersionRecordTest.cpp)
target_link_libraries(test_platform_settings PRIVATE pelko_platform_settings pelko_platform_version GTest::gtest_main)
target_compile_definitions(test_platform_settings PRIVATE
  PELKO_PLAIN_PROGRAM="$<TARGET_FILE:settings_plain_program>")
add_dependencies(test_platform_settings settings_plain_program)
# Leading zeros are decimal: this is 2.10.0.305.
pelko_embed_version(test_platform_settings VERSION 2.010.0.0305)
pelko_warnings(test_platform_settings)
add_test(NAME platform_settings COMMAND test_platform_settings)
