# libFuzzer target for the codec's parser. The main build uses g++, so this
# target is compiled by clang++ with its fuzzer runtime, and run by CTest for
# a fixed number of runs.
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
  set(_codec_dir ${CMAKE_CURRENT_SOURCE_DIR}/../mqtt)
  set(_fuzz_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/parse_fuzzer.cpp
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
  set(_fuzzer ${CMAKE_CURRENT_BINARY_DIR}/parse_fuzzer)
  add_custom_command(
    OUTPUT ${_fuzzer}
    COMMAND ${PELKO_CLANGXX} -std=c++17 -O1 -g -Wall -Wextra -Wpedantic
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${_codec_dir}/packets -I${_codec_dir}/session -I${_codec_dir}/facades ${_fuzz_sources} -o ${_fuzzer}
    DEPENDS ${_fuzz_sources}
      ${_codec_dir}/facades/uMQTT.h ${_codec_dir}/facades/ByteStream.h ${_codec_dir}/facades/TaggedTextList.h
      ${_codec_dir}/packets/MQTTPackets.h ${_codec_dir}/packets/MQTTPacketEncoder.h ${_codec_dir}/packets/MQTTPacketBody.h
      ${_codec_dir}/packets/MQTTPacketDecoder.h
    COMMENT "Building the codec fuzz target with clang++"
    VERBATIM)
  add_custom_target(parse_fuzzer ALL DEPENDS ${_fuzzer})

  # New inputs go to a fresh scratch corpus, never into the seed folder.
  set(_scratch ${CMAKE_CURRENT_BINARY_DIR}/parse_corpus)
  add_test(NAME mqtt_codec.parse_fuzzer
    COMMAND sh -c "rm -rf '${_scratch}' && mkdir -p '${_scratch}' && exec '${_fuzzer}' -seed=1 -runs=200000 -max_len=512 '${_scratch}' '${CMAKE_CURRENT_SOURCE_DIR}/parse_seeds'")
endif()
