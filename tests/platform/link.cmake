# The client on the Qt link and timers against a private mosquitto.
add_executable(test_platform_link ${CMAKE_CURRENT_SOURCE_DIR}/QtLinkBrokerTest.cpp)
target_link_libraries(test_platform_link PRIVATE pelko_platform_link pelko_test_support GTest::gtest)
pelko_warnings(test_platform_link)
include(GoogleTest)
gtest_discover_tests(test_platform_link TEST_PREFIX "platform_link." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
