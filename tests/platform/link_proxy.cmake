# The Qt links through dante (SOCKS5) and tinyproxy (HTTP CONNECT) in front of
# a private mosquitto, and ALPN against openssl's TLS server.
add_executable(test_platform_link_proxy ${CMAKE_CURRENT_SOURCE_DIR}/QtLinkProxyTest.cpp)
target_link_libraries(test_platform_link_proxy PRIVATE pelko_platform_link pelko_test_support GTest::gtest)
pelko_warnings(test_platform_link_proxy)
include(GoogleTest)
gtest_discover_tests(test_platform_link_proxy TEST_PREFIX "platform_link_proxy." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
