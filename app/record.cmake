# The window's recording of arriving messages (Record to File).
target_sources(pelko_app PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/MessageRecorder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MessageRecorder.h)
target_link_libraries(pelko_app PUBLIC pelko_record)
