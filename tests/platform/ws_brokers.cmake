# The test brokers' WebSocket listeners (aedes over ws, RabbitMQ's web_mqtt),
# plain and TLS, answering a CONNECT from a bare QWebSocket.
add_executable(test_platform_ws_brokers ${CMAKE_CURRENT_SOURCE_DIR}/WebSocketBrokerTest.cpp)
target_link_libraries(test_platform_ws_brokers PRIVATE pelko_test_support Qt6::Core Qt6::Network Qt6::WebSockets GTest::gtest)
pelko_warnings(test_platform_ws_brokers)
include(GoogleTest)
gtest_discover_tests(test_platform_ws_brokers TEST_PREFIX "platform_ws_brokers." TEST_FILTER "-*Rabbit*" DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120)
# RabbitMQ takes 15-30 s to start: its rows run in one process on one node.
add_test(NAME platform_ws_brokers.rabbit COMMAND test_platform_ws_brokers --gtest_filter=*Rabbit*)
set_tests_properties(platform_ws_brokers.rabbit PROPERTIES TIMEOUT 600)
