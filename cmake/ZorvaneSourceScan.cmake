# What the build layout needs to know about a source file, read from its text:
#   moc          Qt meta-objects (Q_OBJECT, Q_GADGET, Q_NAMESPACE, an included .moc):
#                its target runs moc
#   main         its own main function
#   environment  a GoogleTest global environment, set up for every test of its program
#   cfunction    a C function it replaces (an extern "C" definition) for its whole program
# A test file has the traits (but moc) of the test headers it includes too.
# The last three give a test file a program of its own instead of its folder's.
#
# Included by ZorvaneTargets.cmake at configure time. Run as a script
# (cmake -DLIST=<file> -DSTAMP=<file> -P ZorvaneSourceScan.cmake) it checks, at build
# time, that no file gained a trait since the layout was made: each line of LIST is
# "<traits the file must not have>|<file>", with traits separated by commas.

if(CMAKE_SCRIPT_MODE_FILE)
    cmake_policy(VERSION 3.25)
endif()

# zorvane_source_traits(<file> <out-var>)
# The traits of a file and, but for moc, of the headers under tests/ that it includes
# ("tests/common/LockCounterHooks.h" replaces C functions in every file including it).
function(zorvane_source_traits file out)
    set(traits)
    set(visited)
    set(pending ${file})
    while(pending)
        list(POP_FRONT pending current)
        list(APPEND visited ${current})
        zorvane_file_traits(${current} found includes)
        if(NOT current STREQUAL file)
            list(REMOVE_ITEM found moc)
        endif()
        list(APPEND traits ${found})
        foreach(include IN LISTS includes)
            set(header ${ZORVANE_SCAN_ROOT}/${include})
            if(EXISTS ${header} AND NOT header IN_LIST visited AND NOT header IN_LIST pending)
                list(APPEND pending ${header})
            endif()
        endforeach()
    endwhile()
    list(REMOVE_DUPLICATES traits)
    set(${out} ${traits} PARENT_SCOPE)
endfunction()

# zorvane_file_traits(<file> <traits-var> <includes-var>)
# The traits of one file's own text, and the headers under tests/ it includes.
function(zorvane_file_traits file out includesOut)
    set(traits)
    set(includes)
    file(STRINGS ${file} lines REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"|^int main\\(|AddGlobalTestEnvironment\\(|^extern \"C\"|^}|\\)$")
    set(inExternC OFF)
    foreach(line IN LISTS lines)
        if(line MATCHES "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*\\.moc\"")
            list(APPEND traits moc)
        endif()
        if(line MATCHES "^#include \"(tests/[^\"]*\\.h)\"")
            list(APPEND includes ${CMAKE_MATCH_1})
        endif()
        if(line MATCHES "^int main\\(")
            list(APPEND traits main)
        endif()
        if(line MATCHES "AddGlobalTestEnvironment\\(")
            list(APPEND traits environment)
        endif()
        # A definition's first line (no semicolon: its parameters may go on over further
        # lines), or a function's first line (no semicolon) in a block.
        if(line MATCHES "^extern \"C\" [^;{]*\\([^;]*$"
           OR (inExternC AND line MATCHES "^[A-Za-z_][^;]*\\)$"))
            list(APPEND traits cfunction)
        endif()
        if(line MATCHES "^extern \"C\" {")
            set(inExternC ON)
        elseif(line MATCHES "^}")
            set(inExternC OFF)
        endif()
    endforeach()
    set(${out} ${traits} PARENT_SCOPE)
    set(${includesOut} ${includes} PARENT_SCOPE)
endfunction()

# Includes are resolved from the repository root, in configure and script mode alike.
get_filename_component(ZORVANE_SCAN_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

if(CMAKE_SCRIPT_MODE_FILE AND LIST)
    file(STRINGS ${LIST} entries)
    set(stale)
    foreach(entry IN LISTS entries)
        string(FIND "${entry}" "|" bar)
        string(SUBSTRING "${entry}" 0 ${bar} forbidden)
        math(EXPR bar "${bar} + 1")
        string(SUBSTRING "${entry}" ${bar} -1 file)
        string(REPLACE "," ";" forbidden "${forbidden}")
        zorvane_source_traits(${file} traits)
        foreach(trait IN LISTS traits)
            if(trait IN_LIST forbidden)
                list(APPEND stale "${file} (${trait})")
            endif()
        endforeach()
    endforeach()
    if(stale)
        list(JOIN stale "\n  " stale)
        # The list is a configure dependency: touched, it makes the next build configure afresh.
        file(TOUCH ${LIST})
        message(FATAL_ERROR "Sources changed in a way the build layout depends on:\n  ${stale}\n"
                            "The next build configures afresh for them: run it again.")
    endif()
    file(TOUCH ${STAMP})
endif()
