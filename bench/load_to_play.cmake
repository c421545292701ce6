zorvane_bench(bench_load_to_play ${CMAKE_CURRENT_SOURCE_DIR}/load_to_play.cpp LIBS zorvane_engine PkgConfig::FFMPEG)
