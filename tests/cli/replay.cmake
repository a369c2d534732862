# pub --replay and rr against a private mosquitto, in the tool's broker test.
target_sources(test_cli_tool PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/CliReplayRrBrokerTest.cpp)
