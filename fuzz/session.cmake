# libFuzzer target over the I/O-free session, built where the codec's
# parse_fuzzer is (clang++ with its fuzzer runtime), run by CTest for a fixed
# number of runs over a fresh scratch corpus and the committed seeds.
if(TARGET parse_fuzzer)
  set(_codec_dir ${CMAKE_CURRENT_SOURCE_DIR}/../mqtt)
  set(_session_fuzz_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/session_fuzzer.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SessionFuzzBroker.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SessionFuzzModel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SessionFuzzWire.cpp
    ${_codec_dir}/session/MQTTSession.cpp
    ${_codec_dir}/session/MQTTStatus.cpp
    ${_codec_dir}/packets/MQTTTopics.cpp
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
    ${_codec_dir}/facades/TaggedTextList.cpp)
  file(GLOB _session_fuzz_headers ${_codec_dir}/*/*.h ${CMAKE_CURRENT_SOURCE_DIR}/SessionFuzz*.h)
  set(_session_fuzzer ${CMAKE_CURRENT_BINARY_DIR}/session_fuzzer)
  add_custom_command(
    OUTPUT ${_session_fuzzer}
    COMMAND ${PELKO_CLANGXX} -std=c++17 -O1 -g -Wall -Wextra -Wpedantic
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${_codec_dir}/packets -I${_codec_dir}/session -I${_codec_dir}/facades -I${CMAKE_CURRENT_SOURCE_DIR} ${_session_fuzz_sources} -o ${_session_fuzzer}
    DEPENDS ${_session_fuzz_sources} ${_session_fuzz_headers}
    COMMENT "Building the session fuzz target with clang++"
    VERBATIM)
  add_custom_target(session_fuzzer ALL DEPENDS ${_session_fuzzer})

  # New inputs go to a fresh scratch corpus, never into the seed folder.
  set(_session_scratch ${CMAKE_CURRENT_BINARY_DIR}/session_corpus)
  add_test(NAME mqtt_session.session_fuzzer
    COMMAND sh -c "rm -rf '${_session_scratch}' && mkdir -p '${_session_scratch}' && exec '${_session_fuzzer}' -seed=1 -runs=8000 -max_len=2048 -len_control=0 '${_session_scratch}' '${CMAKE_CURRENT_SOURCE_DIR}/session_seeds'")
endif()
