# What the build layout needs to know about a source file, read from its text:
#   moc          Qt meta-objects (Q_OBJECT, Q_GADGET, Q_NAMESPACE, an included .moc):
#                its target runs moc
#   main         its own main function
#   environment  a GoogleTest global environment, set up for every test of its program
#   cfunction    a C function it replaces (an extern "C" definition) for its whole program
# The last three give a test file a program of its own instead of its folder's.
#
# Included by ZorvaneTargets.cmake at configure time. Run as a script
# (cmake -DLIST=<file> -DSTAMP=<file> -P ZorvaneSourceScan.cmake) it checks, at build
# time, that no file gained a trait since the layout was made: each line of LIST is
# "<traits the file must not have>|<file>", with traits separated by commas.

# zorvane_source_traits(<file> <out-var>)
function(zorvane_source_traits file out)
    set(traits)
    file(STRINGS ${file} lines REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*\\.moc\"|^int main\\(|AddGlobalTestEnvironment\\(|^extern \"C\" [^;{]*\\)[^;]*$")
    foreach(line IN LISTS lines)
        if(line MATCHES "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*\\.moc\"")
            list(APPEND traits moc)
        endif()
        if(line MATCHES "^int main\\(")
            list(APPEND traits main)
        endif()
        if(line MATCHES "AddGlobalTestEnvironment\\(")
            list(APPEND traits environment)
        endif()
        if(line MATCHES "^extern \"C\" [^;{]*\\)[^;]*$")
            list(APPEND traits cfunction)
        endif()
    endforeach()
    list(REMOVE_DUPLICATES traits)
    set(${out} ${traits} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND LIST)
    cmake_policy(VERSION 3.25)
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
