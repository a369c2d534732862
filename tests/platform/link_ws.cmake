# The WebSocket link and the client on it against aedes over ws and wss and a
# WebSocket server of the test's own; RabbitMQ's web_mqtt in a lane of its own.
add_executable(test_platform_link_ws ${CMAKE_CURRENT_SOURCE_DIR}/QtWebSocketLinkTest.cpp)
target_link_libraries(test_platform_link_ws PRIVATE pelko_platform_link pelko_test_support Qt6::WebSockets GTest::gtest)
pelko_warnings(test_platform_link_ws)
include(GoogleTest)
gtest_discover_tests(test_platform_link_ws TEST_PREFIX "platform_link_ws." TEST_FILTER "-*Rabbit*"
                     DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
# RabbitMQ takes 15-30 s to start: its cases run in one process on one node.
add_test(NAME platform_link_ws.rabbit COMMAND test_platform_link_ws --gtest_filter=*Rabbit*)
set_tests_properties(platform_link_ws.rabbit PROPERTIES TIMEOUT 600)
