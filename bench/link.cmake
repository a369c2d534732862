# The client receiving a flood on the tool's Asio link beside the window's Qt
# link, from mqtt_bench_peer with a window of unacknowledged messages.
add_executable(bench_link_receive ${CMAKE_CURRENT_SOURCE_DIR}/LinkReceive.cpp)
target_link_libraries(bench_link_receive PRIVATE pelko_cli_link pelko_platform_link)
target_compile_definitions(bench_link_receive PRIVATE PELKO_BENCH_PEER="$<TARGET_FILE:mqtt_bench_peer>")
add_dependencies(bench_link_receive mqtt_bench_peer)
pelko_warnings(bench_link_receive)

# One publish on the Asio link and away: the floor under a one-shot pelko-mqtt pub.
add_executable(bench_link_one_shot ${CMAKE_CURRENT_SOURCE_DIR}/LinkOneShot.cpp)
target_link_libraries(bench_link_one_shot PRIVATE pelko_cli_link)
pelko_warnings(bench_link_one_shot)
