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
  # The codec and the packets, which every fuzz target compiles.
  set(_codec_dir ${CMAKE_CURRENT_SOURCE_DIR}/../mqtt)
  set(_fuzz_codec_sources
    ${_codec_dir}/uMQTT.cpp
    ${_codec_dir}/MQTTPackets.cpp
    ${_codec_dir}/MQTTPacketEncoder.cpp
    ${_codec_dir}/MQTTPacketBody.cpp
    ${_codec_dir}/MQTTPacketDecoder.cpp
    ${_codec_dir}/MQTTProperties.cpp
    ${_codec_dir}/MQTTReasonCodes.cpp
    ${_codec_dir}/Utf8.cpp
    ${_codec_dir}/ByteStream.cpp
    ${_codec_dir}/TaggedTextList.cpp)
  pelko_fuzz_target(parse_fuzzer
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parse_fuzzer.cpp ${_fuzz_codec_sources}
    INCLUDES ${_codec_dir}
    COMMENT "Building the codec fuzz target with clang++"
    TEST mqtt_codec.parse_fuzzer
    ARGS -runs=200000 -max_len=512
    SEEDS parse_seeds)
endif()
