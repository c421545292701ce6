zorvane_bench(bench_browser_changes ${CMAKE_CURRENT_SOURCE_DIR}/browser_changes.cpp
              LIBS zorvane_browser zorvane_library_missing zorvane_library zorvane_controls zorvane_app zorvane_foundation
                   PkgConfig::TAGLIB Qt5::Widgets)
