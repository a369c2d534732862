# The Qt link's TLS mode against a private mosquitto with a TLS listener.
add_executable(test_platform_link_tls ${CMAKE_CURRENT_SOURCE_DIR}/QtLinkTlsBrokerTest.cpp)
target_link_libraries(test_platform_link_tls PRIVATE pelko_platform_link pelko_test_support GTest::gtest)
pelko_warnings(test_platform_link_tls)
include(GoogleTest)
gtest_discover_tests(test_platform_link_tls TEST_PREFIX "platform_link_tls." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
