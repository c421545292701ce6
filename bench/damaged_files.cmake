zorvane_bench(bench_damaged_files ${CMAKE_CURRENT_SOURCE_DIR}/damaged_files.cpp
    LIBS zorvane_engine zorvane_library PkgConfig::FFMPEG PkgConfig::TAGLIB)
target_compile_definitions(bench_damaged_files PRIVATE ZORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
