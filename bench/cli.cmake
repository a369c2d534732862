# pelko-mqtt against mosquitto's clients: a minimal one-client MQTT peer for the
# direct rows of bench/cli_vs_mosquitto.sh (which also says how to run it).
add_executable(mqtt_bench_peer ${CMAKE_CURRENT_SOURCE_DIR}/MqttBenchPeer.cpp)
set_target_properties(mqtt_bench_peer PROPERTIES AUTOMOC OFF)
target_link_libraries(mqtt_bench_peer PRIVATE pelko_test_support)
pelko_warnings(mqtt_bench_peer)

# Qt's start-up alone, for bench/one_shot.sh.
add_executable(qt_start_probe ${CMAKE_CURRENT_SOURCE_DIR}/QtStartProbe.cpp)
set_target_properties(qt_start_probe PROPERTIES AUTOMOC OFF)
target_link_libraries(qt_start_probe PRIVATE Qt6::Core Qt6::Network)
pelko_warnings(qt_start_probe)

# One run's wall time, CPU time and peak memory, for bench/one_shot.sh.
add_executable(run_stats ${CMAKE_CURRENT_SOURCE_DIR}/RunStats.cpp)
set_target_properties(run_stats PROPERTIES AUTOMOC OFF)
pelko_warnings(run_stats)
