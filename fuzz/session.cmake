# libFuzzer target over the I/O-free session, built where the codec's
# parse_fuzzer is.
if(TARGET parse_fuzzer)
  pelko_fuzz_target(session_fuzzer
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/session_fuzzer.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/SessionFuzzBroker.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/SessionFuzzModel.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/SessionFuzzWire.cpp
      ${_codec_dir}/session/MQTTSession.cpp
      ${_codec_dir}/session/MQTTStatus.cpp
      ${_codec_dir}/packets/MQTTTopics.cpp
      ${_fuzz_codec_sources}
    INCLUDES ${_fuzz_mqtt_dirs} ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Building the session fuzz target with clang++"
    TEST mqtt_session.session_fuzzer
    ARGS -runs=8000 -max_len=2048 -len_control=0
    SEEDS session_seeds)
endif()
