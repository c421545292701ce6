find_package(SQLite3 REQUIRED)
zorvane_bench(bench_library_scale ${CMAKE_CURRENT_SOURCE_DIR}/library_scale.cpp
              LIBS zorvane_library SQLite::SQLite3 PkgConfig::TAGLIB Qt5::Core)
