# Helpers shared by every folder's CMakeLists.

# Warnings for our own code only; third-party headers come in as system headers, so
# theirs stay out of it.
option(ZORVANE_WERROR "Treat warnings in our own code as errors" ON)
add_library(zorvane_warnings INTERFACE)
target_compile_options(zorvane_warnings INTERFACE -Wall -Wextra $<$<BOOL:${ZORVANE_WERROR}>:-Werror>)

# zorvane_library(<name> [SOURCES_DIR <dir>] [EXCLUDE <regex>] [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# One static library from every .cpp/.h below the calling folder (or SOURCES_DIR).
# Only the repository root is on the public include path: headers are included
# by their path from the root ("foundation/state/StateMap.h").
function(zorvane_library name)
    cmake_parse_arguments(ARG "" "SOURCES_DIR;EXCLUDE" "DEPS;PRIVATE_DEPS" ${ARGN})
    if(NOT ARG_SOURCES_DIR)
        set(ARG_SOURCES_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_SOURCES_DIR}/*.cpp ${ARG_SOURCES_DIR}/*.h)
    if(ARG_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    set(cpps ${srcs})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    if(NOT cpps)
        # Nothing compiled here yet: an empty interface keeps the arrows intact.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} zorvane_warnings)
endfunction()

# zorvane_tests(<folder> LIBS <targets...>)
# One test program per .cpp in the calling folder, named test_<folder>_<file>.
# Sources in a "support" sub-folder are shared helpers linked into each.
function(zorvane_tests folder)
    cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp
                                        ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h)
    foreach(src ${tests})
        get_filename_component(stem ${src} NAME_WE)
        set(t test_${folder}_${stem})
        add_executable(${t} ${src} ${support})
        set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${t} PRIVATE ${ARG_LIBS} zorvane_testsupport GTest::gtest GTest::gmock zorvane_warnings)
        add_test(NAME ${folder}.${stem} COMMAND ${t})
        set(env "ZORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "ZORVANE_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
        if(ARG_GUI)
            # Real windows under Xvfb, drawn by the software scene graph.
            list(APPEND env "QT_QUICK_BACKEND=software")
        else()
            list(APPEND env "QT_QPA_PLATFORM=offscreen")
        endif()
        if(ZORVANE_SANITIZE STREQUAL "thread")
            list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/common/tsan.supp")
        elseif(ZORVANE_SANITIZE)
            list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/common/lsan.supp:print_suppressions=0")
        endif()
        set_tests_properties(${folder}.${stem} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
    endforeach()
endfunction()

# zorvane_bench(<name> <source> LIBS <targets...>)
function(zorvane_bench name src)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_executable(${name} ${src})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark zorvane_warnings)
endfunction()
