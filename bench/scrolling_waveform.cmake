zorvane_bench(bench_scrolling_waveform ${CMAKE_CURRENT_SOURCE_DIR}/scrolling_waveform.cpp LIBS zorvane_gui)
