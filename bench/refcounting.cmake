zorvane_bench(bench_refcounting ${CMAKE_CURRENT_SOURCE_DIR}/refcounting.cpp LIBS zorvane_foundation)
