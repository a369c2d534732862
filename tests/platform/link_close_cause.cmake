# Why the Qt link reports a session closed, against plain loopback peers.
add_executable(test_platform_link_close_cause ${CMAKE_CURRENT_SOURCE_DIR}/QtLinkCloseCauseTest.cpp)
target_link_libraries(test_platform_link_close_cause PRIVATE pelko_platform_link pelko_test_support GTest::gtest)
pelko_warnings(test_platform_link_close_cause)
add_test(NAME platform_link_close_cause COMMAND test_platform_link_close_cause)
