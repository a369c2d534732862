# The tool's driver (cli/link/): no Qt.
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/link ${CMAKE_CURRENT_BINARY_DIR}/link)
