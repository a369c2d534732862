# libFuzzer target for the codec's parser; the other targets are built where
# this one is.
find_program(PELKO_CLANGXX NAMES clang++ clang++-14 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(PELKO_CLANGXX NAMES clang++ clang++-14)
if(PELKO_CLANGXX)
  execute_process(COMMAND ${PELKO_CLANGXX} --print-runtime-dir
    OUTPUT_VARIABLE _clang_rt_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(GLOB _clang_fuzzer_rt "${_clang_rt_dir}/libclang_rt.fuzzer*.a")
endif()
if(NOT PELKO_CLANGXX)
  message(STATUS "clang++ not found: the codec fuzz target parse_fuzzer is skipped")
elseif(NOT _clang_fuzzer_rt)
  message(STATUS "clang's libFuzzer runtime not found: the codec fuzz target parse_fuzzer is skipped")
else()
  # The MQTT layer's folders, and the codec and packets, which every fuzz target compiles.
  set(_codec_dir ${CMAKE_CURRENT_SOURCE_DIR}/../mqtt)
  set(_fuzz_mqtt_dirs ${_codec_dir}/packets ${_codec_dir}/session ${_codec_dir}/facades)
  set(_fuzz_codec_sources
    ${_codec_dir}/facades/uMQTT.cpp
    ${_codec_dir}/packets/MQTTPackets.cpp
    ${_codec_dir}/packets/MQTTNames.cpp
    ${_codec_dir}/packets/MQTTPacketEncoder.cpp
    ${_codec_dir}/packets/MQTTPacketBody.cpp
    ${_codec_dir}/packets/MQTTPacketDecoder.cpp
    ${_codec_dir}/packets/MQTTProperties.cpp
    ${_codec_dir}/packets/MQTTReasonCodes.cpp
    ${_codec_dir}/packets/Utf8.cpp
    ${_codec_dir}/facades/ByteStream.cpp
    ${_codec_dir}/facades/TaggedTextList.cpp)
  pelko_fuzz_target(parse_fuzzer
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parse_fuzzer.cpp ${_fuzz_codec_sources}
    INCLUDES ${_fuzz_mqtt_dirs}
    COMMENT "Building the codec fuzz target with clang++"
    TEST mqtt_codec.parse_fuzzer
    ARGS -runs=200000 -max_len=512
    SEEDS parse_seeds)
endif()
