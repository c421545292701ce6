zorvane_bench(bench_lockfree_queue ${CMAKE_CURRENT_SOURCE_DIR}/lockfree_queue.cpp LIBS zorvane_foundation Threads::Threads)
