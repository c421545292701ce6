# Helpers shared by every folder's CMakeLists.
include(ZorvaneSourceScan)
include(ZorvanePch)

# Libraries compile their sources in batches of sixteen, one translation unit each: most
# of a file's compile time goes to instantiating the same templates its neighbours
# instantiate. File-local names must then be unique within a library (a clash is a
# compile error; constants several files need go in a shared header). The platform
# layers, with many small files against C interfaces, stay one unit per file.
option(ZORVANE_UNITY "Compile each library in batches of sources" ON)

# Warnings for our own code only; third-party headers come in as system headers, so
# theirs stay out of it.
option(ZORVANE_WERROR "Treat warnings in our own code as errors" ON)
add_library(zorvane_warnings INTERFACE)
target_compile_options(zorvane_warnings INTERFACE -Wall -Wextra $<$<BOOL:${ZORVANE_WERROR}>:-Werror>)

# zorvane_layout_check(<target> <file> <forbidden traits> [<file> <forbidden traits>]...)
# Fails the build of <target> when a file gains a trait (see ZorvaneSourceScan.cmake) that
# the layout made at configure time does not provide for, and has the next build
# configure afresh. Traits are separated by commas.
function(zorvane_layout_check target)
    set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}.layout)
    set(lines)
    set(files)
    set(args ${ARGN})
    while(args)
        list(POP_FRONT args file forbidden)
        string(APPEND lines "${forbidden}|${file}\n")
        list(APPEND files ${file})
    endwhile()
    file(WRITE ${list} "${lines}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layout.checked)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DLIST=${list} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/ZorvaneSourceScan.cmake
        DEPENDS ${files} ${list} ${CMAKE_SOURCE_DIR}/cmake/ZorvaneSourceScan.cmake
        COMMENT "Checking the layout of ${target}" VERBATIM)
    target_sources(${target} PRIVATE ${stamp})
endfunction()

# zorvane_library(<name> [SOURCES_DIR <dir>] [EXCLUDE <regex>] [DEPS <targets...>]
#                 [PRIVATE_DEPS <targets...>] [PCH <donor>])
# One static library from every .cpp/.h below the calling folder (or SOURCES_DIR).
# Only the repository root is on the public include path: headers are included
# by their path from the root ("foundation/state/StateMap.h").
# moc runs on the library when one of its files has Qt meta-objects. PCH names the
# donor of precompiled third-party headers (ZorvanePch.cmake) whose compile
# definitions the library's match.
function(zorvane_library name)
    cmake_parse_arguments(ARG "" "SOURCES_DIR;EXCLUDE;PCH" "DEPS;PRIVATE_DEPS" ${ARGN})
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
    if(ZORVANE_UNITY AND NOT name MATCHES "^zorvane_platform")
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} zorvane_warnings)

    set(moc OFF)
    foreach(src IN LISTS srcs)
        zorvane_source_traits(${src} traits)
        if("moc" IN_LIST traits)
            set(moc ON)
            break()
        endif()
    endforeach()
    set_target_properties(${name} PROPERTIES AUTOMOC ${moc})
    if(NOT moc)
        set(check)
        foreach(src IN LISTS srcs)
            list(APPEND check ${src} moc)
        endforeach()
        zorvane_layout_check(${name} ${check})
    endif()
    if(ARG_PCH)
        zorvane_use_pch(${name} ${ARG_PCH})
    endif()
endfunction()

# zorvane_tests(<folder> LIBS <targets...> [GUI] [PCH <donor>] [ALONE <files...>]
#               [SHARDS <file>=<count>...] [SHARD_TIMEOUT <seconds>])
# The tests of the calling folder: one program, test_<folder>, from every .cpp in it,
# and one ctest entry per file, <folder>.<file>, that runs that file's tests alone
# (--zorvane_test_file=<file>), so one program links where a program per file linked
# each time. Like the libraries, the program compiles its files in batches (ZORVANE_UNITY),
# of sixteen, as unoptimised test code spends most of its time on the headers;
# so that one file's helpers and fixtures meet no other's, each file keeps its names in a
# namespace of its own, <file>_cpp, opened after its includes. A file gets a program of its own, test_<folder>_<file>, when it has its
# own main, a global test environment or a replaced C function, since those reach
# every test of a program; ALONE names further files (without extension) that keep
# one. SHARDS splits a long file's tests over several entries that ctest runs side by
# side, <folder>.<file>.<k>of<count>, each running every count-th of them (GoogleTest's
# sharding); SHARD_TIMEOUT is their limit. Sources in a "support" sub-folder are helpers compiled
# once; one of them may hold the folder's main. GUI tests run with real windows
# (under Xvfb). PCH names the donor of precompiled headers (ZorvanePch.cmake).
# For each file, <folder>_<file>_TEST_COMMAND is set to the command of its tests,
# and the target test_<folder>_<file> builds them; in the build's tests/ folder, a
# file of that name runs them.
function(zorvane_tests folder)
    cmake_parse_arguments(ARG "GUI" "PCH;SHARD_TIMEOUT" "LIBS;ALONE;SHARDS" ${ARGN})
    if(NOT ARG_SHARD_TIMEOUT)
        set(ARG_SHARD_TIMEOUT 300)
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp
                                        ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h)
    set(libs ${ARG_LIBS} zorvane_testsupport GTest::gtest GTest::gmock zorvane_warnings)
    set(alone main environment cfunction)
    set(check)
    set(helpers)

    # Shared helpers, and the folder's main or the default one.
    set(main zorvane_testmain)
    set(supportCpps)
    set(supportHeaders)
    foreach(src IN LISTS support)
        if(NOT src MATCHES "\\.cpp$")
            list(APPEND supportHeaders ${src})
            continue()
        endif()
        zorvane_source_traits(${src} traits)
        if("main" IN_LIST traits)
            set(main test_${folder}_main)
            add_library(${main} OBJECT ${src})
            list(APPEND helpers ${main})
        else()
            list(APPEND supportCpps ${src})
            list(APPEND check ${src} main)
        endif()
    endforeach()
    set(supportLib)
    if(supportCpps)
        set(supportLib test_${folder}_support)
        add_library(${supportLib} OBJECT ${supportCpps} ${supportHeaders})
        list(APPEND helpers ${supportLib})
    endif()
    foreach(t IN LISTS helpers)
        target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${t} PRIVATE ${libs})
    endforeach()

    set(shared)
    set(own)
    foreach(src IN LISTS tests)
        zorvane_source_traits(${src} traits)
        get_filename_component(stem ${src} NAME_WE)
        set(needsOwn OFF)
        if(stem IN_LIST ARG_ALONE)
            set(needsOwn ON)
        endif()
        foreach(trait IN LISTS alone)
            if(trait IN_LIST traits)
                set(needsOwn ON)
            endif()
        endforeach()
        if(needsOwn)
            list(APPEND own ${src})
        else()
            list(APPEND shared ${src})
            list(APPEND check ${src} main,environment,cfunction)
        endif()
    endforeach()

    # moc runs on the folder's programs only when one of its files has Qt meta-objects.
    set(moc OFF)
    foreach(src IN LISTS tests support)
        zorvane_source_traits(${src} traits)
        if("moc" IN_LIST traits)
            set(moc ON)
        endif()
    endforeach()
    if(NOT moc)
        foreach(src IN LISTS tests support)
            list(APPEND check ${src} moc)
        endforeach()
    endif()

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

    set(programs)
    if(shared)
        set(t test_${folder})
        list(APPEND programs ${t})
        add_executable(${t} ${shared})
        target_link_libraries(${t} PRIVATE ${main})
        if(ZORVANE_UNITY)
            set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
        endif()
        foreach(src IN LISTS shared)
            get_filename_component(stem ${src} NAME_WE)
            zorvane_add_file_test(${folder} ${stem} "${env}" ${t} --zorvane_test_file=${stem})
            set(${folder}_${stem}_TEST_COMMAND $<TARGET_FILE:${t}> --zorvane_test_file=${stem} PARENT_SCOPE)
            add_custom_target(test_${folder}_${stem})
            add_dependencies(test_${folder}_${stem} ${t})
            file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tests/test_${folder}_${stem}
                 CONTENT "#!/bin/sh\nexec \"$<TARGET_FILE:${t}>\" --zorvane_test_file=${stem} \"$@\"\n"
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
        endforeach()
    endif()
    foreach(src IN LISTS own)
        get_filename_component(stem ${src} NAME_WE)
        set(t test_${folder}_${stem})
        list(APPEND programs ${t})
        add_executable(${t} ${src})
        zorvane_source_traits(${src} traits)
        if(NOT "main" IN_LIST traits)
            target_link_libraries(${t} PRIVATE ${main})
        endif()
        zorvane_add_file_test(${folder} ${stem} "${env}" ${t})
        set(${folder}_${stem}_TEST_COMMAND $<TARGET_FILE:${t}> PARENT_SCOPE)
    endforeach()

    add_custom_target(test_${folder}_layout)
    zorvane_layout_check(test_${folder}_layout ${check})
    foreach(t IN LISTS programs helpers)
        add_dependencies(${t} test_${folder}_layout)
        target_compile_options(${t} PRIVATE ${ZORVANE_TEST_COMPILE_OPTIONS})
        set_target_properties(${t} PROPERTIES AUTOMOC ${moc})
        if(ARG_PCH)
            zorvane_use_pch(${t} ${ARG_PCH})
        endif()
    endforeach()
    foreach(t IN LISTS programs)
        set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR})
        if(NOT supportLib)
            target_sources(${t} PRIVATE ${supportHeaders})
        endif()
        target_link_libraries(${t} PRIVATE ${supportLib} ${libs})
    endforeach()
endfunction()

# The ctest entries of one test file of zorvane_tests: <folder>.<file>, or its shards
# where the caller's ARG_SHARDS names the file.
function(zorvane_add_file_test folder stem env)
    set(shards 0)
    foreach(entry IN LISTS ARG_SHARDS)
        if(entry MATCHES "^${stem}=([0-9]+)$")
            set(shards ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(shards GREATER 1)
        foreach(k RANGE 1 ${shards})
            math(EXPR index "${k} - 1")
            add_test(NAME ${folder}.${stem}.${k}of${shards} COMMAND ${ARGN})
            set_tests_properties(${folder}.${stem}.${k}of${shards}
                                 PROPERTIES ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
                                            TIMEOUT ${ARG_SHARD_TIMEOUT})
        endforeach()
    else()
        add_test(NAME ${folder}.${stem} COMMAND ${ARGN})
        set_tests_properties(${folder}.${stem} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
    endif()
endfunction()

# zorvane_bench(<name> <source> LIBS <targets...> [PCH <donor>])
function(zorvane_bench name src)
    cmake_parse_arguments(ARG "" "PCH" "LIBS" ${ARGN})
    add_executable(${name} ${src})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark zorvane_warnings)
    if(ARG_PCH)
        zorvane_use_pch(${name} ${ARG_PCH})
    endif()
endfunction()

# zorvane_xvfb_test(<folder> <stem> [SCREEN <width>x<height>] [TIMEOUT <seconds>])
# The tests of tests/<folder>/<stem>.cpp once more in an X server of their own
# (scripts/xvfb-test.sh), drawn by Qt Quick's software scene graph: the entry
# <folder>.<stem>.xvfb. SCREEN gives the server's screen size for tests of window
# placement. Nothing when Xvfb is missing.
function(zorvane_xvfb_test folder stem)
    cmake_parse_arguments(ARG "" "SCREEN;TIMEOUT" "" ${ARGN})
    find_program(ZORVANE_XVFB Xvfb)
    if(NOT ZORVANE_XVFB OR NOT ${folder}_${stem}_TEST_COMMAND)
        return()
    endif()
    set(server)
    if(ARG_SCREEN)
        list(APPEND server --screen "${ARG_SCREEN}x24")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_test(NAME ${folder}.${stem}.xvfb COMMAND ${CMAKE_SOURCE_DIR}/scripts/xvfb-test.sh ${server}
                                                   ${${folder}_${stem}_TEST_COMMAND})
    set(env "ZORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "ZORVANE_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp"
            "QT_QPA_PLATFORM=xcb" "QT_QUICK_BACKEND=software"
            # No session bus: Qt's accessibility bridge would otherwise reach for one.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent")
    if(ZORVANE_SANITIZE STREQUAL "thread")
        list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/common/tsan.supp")
    elseif(ZORVANE_SANITIZE)
        list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/common/lsan.supp:print_suppressions=0")
    endif()
    set_tests_properties(${folder}.${stem}.xvfb PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
