zorvane_bench(bench_decoding ${CMAKE_CURRENT_SOURCE_DIR}/decoding.cpp LIBS zorvane_audiofiles PkgConfig::FFMPEG)
