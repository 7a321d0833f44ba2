# The HTTP library as one header compiled into each program: no TLS, no compression, no shared
# library whose build switches the header would have to match. The header is the one of Debian's
# cpp-httplib source package (Debian's patches applied), unpacked once into the build tree by
# `apt-get source`; scripts/lib/deps.sh installs dpkg-dev and enables the source entries this needs.
# VANTREL_HTTPLIB_INCLUDE_DIR may name a folder that already holds httplib.h instead.

set(VANTREL_HTTPLIB_INCLUDE_DIR "" CACHE PATH
    "Folder holding the single-header httplib.h (empty: unpack Debian's source package)")

# Sets `out` to the folder holding the header, unpacking the source package when needed.
function(vantrel_httplib_include_dir out)
    if(VANTREL_HTTPLIB_INCLUDE_DIR)
        if(NOT EXISTS "${VANTREL_HTTPLIB_INCLUDE_DIR}/httplib.h")
            message(FATAL_ERROR "VANTREL_HTTPLIB_INCLUDE_DIR has no httplib.h: "
                                "${VANTREL_HTTPLIB_INCLUDE_DIR}")
        endif()
        set(${out} "${VANTREL_HTTPLIB_INCLUDE_DIR}" PARENT_SCOPE)
        return()
    endif()

    set(source_root "${CMAKE_BINARY_DIR}/_deps/cpp-httplib")
    file(GLOB headers "${source_root}/*/httplib.h")
    if(NOT headers)
        find_program(VANTREL_APT_GET apt-get)
        if(NOT VANTREL_APT_GET)
            message(FATAL_ERROR "Without apt-get, set VANTREL_HTTPLIB_INCLUDE_DIR to a folder "
                                "holding cpp-httplib's single header httplib.h.")
        endif()
        message(STATUS "Unpacking cpp-httplib from Debian's source package into ${source_root}")
        file(REMOVE_RECURSE "${source_root}")
        file(MAKE_DIRECTORY "${source_root}")
        execute_process(
            COMMAND "${VANTREL_APT_GET}" source -qq cpp-httplib
            WORKING_DIRECTORY "${source_root}"
            RESULT_VARIABLE failed
            OUTPUT_VARIABLE log
            ERROR_VARIABLE log)
        file(GLOB headers "${source_root}/*/httplib.h")
        if(failed OR NOT headers)
            message(FATAL_ERROR "apt-get source cpp-httplib failed: install dpkg-dev and "
                                "enable Debian's deb-src entries (scripts/run does both), or "
                                "set VANTREL_HTTPLIB_INCLUDE_DIR.\n${log}")
        endif()
    endif()
    list(GET headers 0 header)
    get_filename_component(dir "${header}" DIRECTORY)
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()
