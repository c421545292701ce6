zorvane_bench(bench_svg_parse ${CMAKE_CURRENT_SOURCE_DIR}/svg_parse.cpp LIBS zorvane_svg Qt5::Svg)
target_compile_definitions(bench_svg_parse PRIVATE ZORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
