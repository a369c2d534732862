# pelko-mqtt: option parsing, and the built tool against a private mosquitto.

add_executable(pelko_cli_options_test ${CMAKE_CURRENT_SOURCE_DIR}/CliOptionsTest.cpp)
target_link_libraries(pelko_cli_options_test PRIVATE pelko_cli_options GTest::gtest GTest::gtest_main)
pelko_warnings(pelko_cli_options_test)
add_test(NAME cli_options COMMAND pelko_cli_options_test)
