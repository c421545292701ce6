zorvane_bench(bench_svg_render ${CMAKE_CURRENT_SOURCE_DIR}/svg_render.cpp LIBS zorvane_svg Qt5::Svg)
