# The Qt link's write backlog against plain loopback peers.
add_executable(test_platform_link_backlog ${CMAKE_CURRENT_SOURCE_DIR}/QtLinkBacklogTest.cpp)
target_link_libraries(test_platform_link_backlog PRIVATE pelko_platform_link pelko_test_support GTest::gtest)
pelko_warnings(test_platform_link_backlog)
add_test(NAME platform_link_backlog COMMAND test_platform_link_backlog)
