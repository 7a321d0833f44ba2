# Precompiled headers: the large header-only libraries parsed once per build rather than once per
# source file. Each group is compiled once, into a small anchor target, and every target that
# uses the group reuses it (REUSE_FROM), so that the sources of a dozen targets share one parse.
#
# Only headers whose inclusion costs parsing are here: nlohmann/json (about 2.2 s of parsing per
# source file) and GoogleTest/GMock (1.4 s). The HTTP library and CLI11 are left out on purpose:
# most of their cost is code generated for every file that includes them (httplib.h added 9 s to
# a file that does not use it), so forcing them into every source file of a target costs more
# than the parse it saves; each is included by one source file per target.
#
# CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them: scripts/test does so for the plain
# native build, where a source file that forgets an include still fails to compile. MSVC builds
# go without them until a Windows CI checks that its flags match across targets.

set(vantrel_pch_std_headers <algorithm> <chrono> <cstdint> <functional> <map> <memory> <mutex>
                            <optional> <string> <string_view> <thread> <utility> <vector>)

# Creates `anchor`, a static library of one empty source file that holds the precompiled
# header of `headers`, compiled with the usage requirements of the libraries in `libs`.
function(vantrel_precompiled_header_group anchor)
    cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${anchor}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// Holds the precompiled header ${anchor}.\n")
    add_library(${anchor} STATIC "${source}")
    target_link_libraries(${anchor} PRIVATE ${ARG_LIBS})
    if(NOT MSVC)
        target_precompile_headers(${anchor} PRIVATE ${ARG_HEADERS})
    endif()
endfunction()

# Lets each of the targets reuse the precompiled header of `anchor`. They compile position-
# independent code exactly when the anchor does, as a precompiled header is only used with the
# settings it was made with.
function(vantrel_use_precompiled_header anchor)
    if(MSVC)
        return()
    endif()
    get_target_property(position_independent ${anchor} POSITION_INDEPENDENT_CODE)
    foreach(target ${ARGN})
        target_precompile_headers(${target} REUSE_FROM ${anchor})
        if(position_independent)
            set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        endif()
    endforeach()
endfunction()

# The group of the product libraries and programs; position-independent, as the installed client
# libraries among them are (cmake/InstallLibrary.cmake).
vantrel_precompiled_header_group(vantrel_pch
    HEADERS <nlohmann/json.hpp> ${vantrel_pch_std_headers}
    LIBS vantrel::json)
set_target_properties(vantrel_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
