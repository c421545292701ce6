zorvane_bench(bench_render_device ${CMAKE_CURRENT_SOURCE_DIR}/render_device.cpp LIBS zorvane_engine)
