# The client at MQTT 5 against mosquitto.
add_executable(test_platform_link_v5 ${CMAKE_CURRENT_SOURCE_DIR}/V5BrokerTest.cpp)
target_link_libraries(test_platform_link_v5 PRIVATE pelko_platform_link pelko_test_support GTest::gtest)
pelko_warnings(test_platform_link_v5)
include(GoogleTest)
gtest_discover_tests(test_platform_link_v5 TEST_PREFIX "platform_link_v5." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
