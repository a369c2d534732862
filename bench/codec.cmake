# Codec throughput benchmark (not a test). Measure in a Release build without sanitizers.
add_executable(bench_codec ${CMAKE_CURRENT_SOURCE_DIR}/bench_codec.cpp)
target_link_libraries(bench_codec PRIVATE pelko_mqtt_facades benchmark::benchmark)
set_target_properties(bench_codec PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
pelko_warnings(bench_codec)
