# The window's log under a flood of messages (prints figures; not a test).
# Needs the tests' private broker, the one-client peer and pelko-mqtt.
if(TARGET pelko_test_support)
  add_executable(bench_window_flood ${CMAKE_CURRENT_SOURCE_DIR}/WindowFlood.cpp)
  target_link_libraries(bench_window_flood PRIVATE pelko_app pelko_test_support)
  add_dependencies(bench_window_flood mqtt_bench_peer pelko-mqtt)
  pelko_warnings(bench_window_flood)
endif()
