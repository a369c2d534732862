# Record to File: a flood of messages recorded by the window, compared with
# what was published, and replayed by the tool to mosquitto_sub.
pelko_app_test(app_record WindowRecordTest.cpp LIBRARIES pelko_test_support)
target_compile_definitions(test_app_record PRIVATE PELKO_MQTT_TOOL="$<TARGET_FILE:pelko-mqtt>")
add_dependencies(test_app_record pelko-mqtt)
target_link_libraries(test_app_record PRIVATE nlohmann_json::nlohmann_json)
set_tests_properties(app_record PROPERTIES TIMEOUT 600)
