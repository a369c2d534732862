# libFuzzer target for the packet decoder, built where the codec's parse_fuzzer is.
if(TARGET parse_fuzzer)
  set(_codec_dir ${CMAKE_CURRENT_SOURCE_DIR}/../mqtt)
  set(_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/../tests/mqtt)
  set(_decode_fuzz_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/decode_fuzzer.cpp
    ${_codec_dir}/packets/MQTTPackets.cpp
    ${_codec_dir}/packets/MQTTNames.cpp
    ${_codec_dir}/packets/MQTTPacketEncoder.cpp
    ${_codec_dir}/packets/MQTTPacketBody.cpp
    ${_codec_dir}/packets/MQTTPacketDecoder.cpp
    ${_codec_dir}/packets/MQTTProperties.cpp
    ${_codec_dir}/packets/MQTTReasonCodes.cpp
    ${_codec_dir}/packets/Utf8.cpp
    ${_codec_dir}/facades/uMQTT.cpp
    ${_codec_dir}/facades/ByteStream.cpp
    ${_codec_dir}/facades/TaggedTextList.cpp
    ${_tests_dir}/CodecTrace.cpp
    ${_tests_dir}/PacketTrace.cpp)
  set(_decode_fuzzer ${CMAKE_CURRENT_BINARY_DIR}/decode_fuzzer)
  add_custom_command(
    OUTPUT ${_decode_fuzzer}
    COMMAND ${PELKO_CLANGXX} -std=c++17 -O1 -g -Wall -Wextra -Wpedantic
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${_codec_dir}/packets -I${_codec_dir}/session -I${_codec_dir}/facades -I${_tests_dir} ${_decode_fuzz_sources} -o ${_decode_fuzzer}
    DEPENDS ${_decode_fuzz_sources}
      ${_codec_dir}/packets/MQTTPackets.h ${_codec_dir}/packets/MQTTPacketEncoder.h ${_codec_dir}/packets/MQTTPacketBody.h
      ${_codec_dir}/packets/MQTTPacketDecoder.h ${_codec_dir}/packets/MQTTProperties.h ${_codec_dir}/packets/Utf8.h ${_codec_dir}/facades/uMQTT.h ${_tests_dir}/CodecTrace.h ${_tests_dir}/PacketTrace.h
    COMMENT "Building the packet decoder fuzz target with clang++"
    VERBATIM)
  add_custom_target(decode_fuzzer ALL DEPENDS ${_decode_fuzzer})

  # New inputs go to a fresh scratch corpus; the codec's seeds and packets of MQTT 5 serve as seeds.
  set(_decode_scratch ${CMAKE_CURRENT_BINARY_DIR}/decode_corpus)
  add_test(NAME mqtt_packets.decode_fuzzer
    COMMAND sh -c "rm -rf '${_decode_scratch}' && mkdir -p '${_decode_scratch}' && exec '${_decode_fuzzer}' -seed=1 -runs=100000 -max_len=512 '${_decode_scratch}' '${CMAKE_CURRENT_SOURCE_DIR}/parse_seeds' '${CMAKE_CURRENT_SOURCE_DIR}/decode5_seeds'")
endif()
