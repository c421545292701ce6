zorvane_bench(bench_tempo_sets ${CMAKE_CURRENT_SOURCE_DIR}/tempo_sets.cpp LIBS zorvane_audiofiles)
