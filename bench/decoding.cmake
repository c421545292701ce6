if(NOT TARGET zorvane_decoding_reference)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/common/decoding ${CMAKE_BINARY_DIR}/decoding_reference)
endif()
zorvane_bench(bench_decoding ${CMAKE_CURRENT_SOURCE_DIR}/decoding.cpp LIBS zorvane_audiofiles zorvane_decoding_reference)
