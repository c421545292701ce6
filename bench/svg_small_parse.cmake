zorvane_bench(bench_svg_small_parse ${CMAKE_CURRENT_SOURCE_DIR}/svg_small_parse.cpp LIBS zorvane_svg_small Qt5::Svg)
target_compile_definitions(bench_svg_small_parse PRIVATE ZORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
