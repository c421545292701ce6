find_package(SQLite3 REQUIRED)
zorvane_bench(bench_browser_scale ${CMAKE_CURRENT_SOURCE_DIR}/browser_scale.cpp
              LIBS zorvane_browser zorvane_library_missing zorvane_library zorvane_foundation Qt5::Widgets Qt5::Sql SQLite::SQLite3)
