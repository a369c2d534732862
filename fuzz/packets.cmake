# libFuzzer target for the packet decoder, built where the codec's parse_fuzzer is.
if(TARGET parse_fuzzer)
  set(_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/../tests/mqtt)
  # The codec's seeds and packets of MQTT 5 serve as seeds.
  pelko_fuzz_target(decode_fuzzer
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/decode_fuzzer.cpp ${_fuzz_codec_sources}
            ${_tests_dir}/CodecTrace.cpp ${_tests_dir}/PacketTrace.cpp
    INCLUDES ${_fuzz_mqtt_dirs} ${_tests_dir}
    COMMENT "Building the packet decoder fuzz target with clang++"
    TEST mqtt_packets.decode_fuzzer
    ARGS -runs=100000 -max_len=512
    SEEDS parse_seeds decode5_seeds)
endif()
