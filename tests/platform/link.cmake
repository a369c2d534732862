# The client on the Qt link and timers against a private mosquitto.
add_executable(test_link ${CMAKE_CURRENT_SOURCE_DIR}/QtLinkBrokerTest.cpp)
target_link_libraries(test_link PRIVATE pelko_platform_link pelko_test_support GTest::gtest)
pelko_warnings(test_link)
include(GoogleTest)
gtest_discover_tests(test_link TEST_PREFIX "link." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
