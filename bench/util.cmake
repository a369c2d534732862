# Figures for the utility routines: a whole settings save and load through the
# registry routines, and the scrambler.
add_executable(bench_util ${CMAKE_CURRENT_SOURCE_DIR}/UtilBench.cpp)
target_link_libraries(bench_util PRIVATE pelko_util)
pelko_warnings(bench_util)
