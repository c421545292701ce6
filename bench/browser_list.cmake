zorvane_bench(bench_browser_list ${CMAKE_CURRENT_SOURCE_DIR}/browser_list.cpp
              LIBS zorvane_browser zorvane_library_missing zorvane_library zorvane_foundation Qt5::Widgets)
