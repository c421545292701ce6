zorvane_bench(bench_key_lock_stretch ${CMAKE_CURRENT_SOURCE_DIR}/key_lock_stretch.cpp LIBS zorvane_engine)
