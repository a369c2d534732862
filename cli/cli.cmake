# pelko-mqtt, the command-line twin of the window.

# Option parsing on its own, so that tests can reach it.
add_library(pelko_cli_options STATIC ${CMAKE_CURRENT_SOURCE_DIR}/CliOptions.cpp)
target_include_directories(pelko_cli_options PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
pelko_warnings(pelko_cli_options)
