# pelko-mqtt: option parsing, and the built tool against a private mosquitto.

add_executable(pelko_cli_options_test ${CMAKE_CURRENT_SOURCE_DIR}/CliOptionsTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/CliFormatTest.cpp)
target_link_libraries(pelko_cli_options_test PRIVATE pelko_cli_options GTest::gtest GTest::gtest_main)
pelko_warnings(pelko_cli_options_test)
add_test(NAME cli_options COMMAND pelko_cli_options_test)

# The built tool as a child process against a private mosquitto.
add_executable(pelko_cli_tool_test
  ${CMAKE_CURRENT_SOURCE_DIR}/CliToolBrokerTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolProcess.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolProcess.cpp)
target_link_libraries(pelko_cli_tool_test PRIVATE pelko_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(pelko_cli_tool_test PRIVATE PELKO_MQTT_TOOL="$<TARGET_FILE:pelko-mqtt>")
add_dependencies(pelko_cli_tool_test pelko-mqtt)
set_target_properties(pelko_cli_tool_test PROPERTIES AUTOMOC OFF)
pelko_warnings(pelko_cli_tool_test)
include(GoogleTest)
gtest_discover_tests(pelko_cli_tool_test TEST_PREFIX "cli." DISCOVERY_MODE PRE_TEST)

# The built tool at both protocol levels against mosquitto, aedes, RabbitMQ and TLS mosquitto.
add_executable(pelko_cli_brokers_test
  ${CMAKE_CURRENT_SOURCE_DIR}/CliToolBrokersBrokerTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolProcess.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolProcess.cpp)
target_link_libraries(pelko_cli_brokers_test PRIVATE pelko_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(pelko_cli_brokers_test PRIVATE PELKO_MQTT_TOOL="$<TARGET_FILE:pelko-mqtt>")
add_dependencies(pelko_cli_brokers_test pelko-mqtt)
set_target_properties(pelko_cli_brokers_test PROPERTIES AUTOMOC OFF)
pelko_warnings(pelko_cli_brokers_test)
gtest_discover_tests(pelko_cli_brokers_test TEST_PREFIX "cli_brokers." TEST_FILTER "-*/Rabbit*" DISCOVERY_MODE PRE_TEST)
# RabbitMQ takes 15-30 s to start: its rows run in one process on one node.
add_test(NAME cli_brokers.rabbit COMMAND pelko_cli_brokers_test --gtest_filter=*/Rabbit*)
set_tests_properties(cli_brokers.rabbit PROPERTIES TIMEOUT 600)
