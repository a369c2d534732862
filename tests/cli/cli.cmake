# pelko-mqtt: option parsing, and the built tool against a private mosquitto.

add_executable(test_cli_options ${CMAKE_CURRENT_SOURCE_DIR}/CliOptionsTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/CliFormatTest.cpp)
target_link_libraries(test_cli_options PRIVATE pelko_cli_options pelko_test_support GTest::gtest GTest::gtest_main)
pelko_warnings(test_cli_options)
add_test(NAME cli_options COMMAND test_cli_options)

# The built tool as a child process against a private mosquitto.
add_executable(test_cli_tool
  ${CMAKE_CURRENT_SOURCE_DIR}/CliToolBrokerTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliToolVersion5BrokerTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolBrokerFixture.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolProcess.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolProcess.cpp)
target_link_libraries(test_cli_tool PRIVATE pelko_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(test_cli_tool PRIVATE PELKO_MQTT_TOOL="$<TARGET_FILE:pelko-mqtt>")
add_dependencies(test_cli_tool pelko-mqtt)
set_target_properties(test_cli_tool PROPERTIES AUTOMOC OFF)
pelko_warnings(test_cli_tool)
include(GoogleTest)
gtest_discover_tests(test_cli_tool TEST_PREFIX "cli_tool." DISCOVERY_MODE PRE_TEST)

# The built tool at both protocol levels against mosquitto, aedes, RabbitMQ and TLS mosquitto.
add_executable(test_cli_brokers
  ${CMAKE_CURRENT_SOURCE_DIR}/CliToolBrokersBrokerTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolProcess.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolProcess.cpp)
target_link_libraries(test_cli_brokers PRIVATE pelko_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(test_cli_brokers PRIVATE PELKO_MQTT_TOOL="$<TARGET_FILE:pelko-mqtt>")
add_dependencies(test_cli_brokers pelko-mqtt)
set_target_properties(test_cli_brokers PROPERTIES AUTOMOC OFF)
pelko_warnings(test_cli_brokers)
gtest_discover_tests(test_cli_brokers TEST_PREFIX "cli_brokers." TEST_FILTER "-*/Rabbit*" DISCOVERY_MODE PRE_TEST)
# RabbitMQ takes 15-30 s to start: its rows run in one process on one node.
add_test(NAME cli_brokers.rabbit COMMAND test_cli_brokers --gtest_filter=*/Rabbit*)
set_tests_properties(cli_brokers.rabbit PROPERTIES TIMEOUT 600)

# The built tool through dante's SOCKS5 server and tinyproxy, and ALPN.
add_executable(test_cli_proxy
  ${CMAKE_CURRENT_SOURCE_DIR}/CliToolProxyBrokerTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolProcess.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolProcess.cpp)
target_link_libraries(test_cli_proxy PRIVATE pelko_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(test_cli_proxy PRIVATE PELKO_MQTT_TOOL="$<TARGET_FILE:pelko-mqtt>")
add_dependencies(test_cli_proxy pelko-mqtt)
set_target_properties(test_cli_proxy PROPERTIES AUTOMOC OFF)
pelko_warnings(test_cli_proxy)
gtest_discover_tests(test_cli_proxy TEST_PREFIX "cli_proxy." DISCOVERY_MODE PRE_TEST)
