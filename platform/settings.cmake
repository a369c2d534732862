# The current user's typed registry store (one JSON file per key).
add_library(pelko_platform_settings STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/UserRegistry.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/UserRegistry.h)
target_include_directories(pelko_platform_settings PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_platform_settings PUBLIC Qt6::Core)
pelko_warnings(pelko_platform_settings)
