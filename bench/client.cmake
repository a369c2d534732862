# Per-packet cost of the client's in-flight bookkeeping at 1,000 and 60,000 packets.
add_executable(bench_client ${CMAKE_CURRENT_SOURCE_DIR}/bench_client.cpp)
target_link_libraries(bench_client PRIVATE pelko_mqtt_facades)
pelko_warnings(bench_client)
set_target_properties(bench_client PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
