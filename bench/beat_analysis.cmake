zorvane_bench(bench_beat_analysis ${CMAKE_CURRENT_SOURCE_DIR}/beat_analysis.cpp LIBS zorvane_audiofiles)
