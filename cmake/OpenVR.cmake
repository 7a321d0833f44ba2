# The OpenVR SDK, which is optional: vantrel_find_openvr() makes the imported target
# vantrel::openvr where the SDK is found, and says what it found.
#
# Where it looks:
#  - OPENVR_SDK_DIR (a CMake variable; its first value comes from the environment variable of
#    that name): a folder laid out as the SDK ships, headers/openvr.h with lib/win64/openvr_api.lib
#    and bin/win64/openvr_api.dll on Windows, bin/linux64/libopenvr_api.so on Linux. A folder
#    that lacks what this build needs stops the configure step with the missing file's name.
#  - otherwise the usual prefixes: vcpkg's (its openvr port) or the system's.
# Either way the header must declare the system interface version the input asks for,
# "IVRSystem_022"; an SDK that does not is reported and left out.
#
# Linux programs find libopenvr_api.so through their RPATH, Windows programs need
# openvr_api.dll beside them: vantrel_place_openvr_runtime(target) copies it there after each
# build.

set(OPENVR_SDK_DIR "$ENV{OPENVR_SDK_DIR}" CACHE PATH
    "The OpenVR SDK folder (headers/, lib/win64/, bin/win64/, bin/linux64/)")

set(vantrel_openvr_interface_version "IVRSystem_022")

# Sets include_dir, library (what the linker takes) and runtime (what the program loads) in the
# caller from OPENVR_SDK_DIR; stops on a missing file.
function(vantrel_openvr_from_sdk_dir include_dir library runtime)
    if(WIN32)
        set(lib "${OPENVR_SDK_DIR}/lib/win64/openvr_api.lib")
        set(dll "${OPENVR_SDK_DIR}/bin/win64/openvr_api.dll")
    else()
        set(lib "${OPENVR_SDK_DIR}/bin/linux64/libopenvr_api.so")
        set(dll "${lib}")
    endif()
    foreach(file "${OPENVR_SDK_DIR}/headers/openvr.h" "${lib}" "${dll}")
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "OPENVR_SDK_DIR is ${OPENVR_SDK_DIR}, but ${file} is missing "
                                "(expected the layout of the OpenVR SDK)")
        endif()
    endforeach()
    set(${include_dir} "${OPENVR_SDK_DIR}/headers" PARENT_SCOPE)
    set(${library} "${lib}" PARENT_SCOPE)
    set(${runtime} "${dll}" PARENT_SCOPE)
endfunction()

# The same from the usual prefixes; empty results where nothing is found.
function(vantrel_openvr_from_prefixes include_dir library runtime)
    find_path(VANTREL_OPENVR_INCLUDE_DIR openvr.h PATH_SUFFIXES openvr headers)
    find_library(VANTREL_OPENVR_LIBRARY openvr_api)
    set(dll "${VANTREL_OPENVR_LIBRARY}")
    if(WIN32 AND VANTREL_OPENVR_LIBRARY)
        # vcpkg: lib/openvr_api.lib with bin/openvr_api.dll.
        get_filename_component(libdir "${VANTREL_OPENVR_LIBRARY}" DIRECTORY)
        find_file(VANTREL_OPENVR_RUNTIME openvr_api.dll HINTS "${libdir}/../bin"
                  PATH_SUFFIXES bin)
        set(dll "${VANTREL_OPENVR_RUNTIME}")
    endif()
    if(VANTREL_OPENVR_INCLUDE_DIR AND VANTREL_OPENVR_LIBRARY AND dll)
        set(${include_dir} "${VANTREL_OPENVR_INCLUDE_DIR}" PARENT_SCOPE)
        set(${library} "${VANTREL_OPENVR_LIBRARY}" PARENT_SCOPE)
        set(${runtime} "${dll}" PARENT_SCOPE)
    endif()
endfunction()

function(vantrel_find_openvr)
    if(TARGET vantrel::openvr)
        return()
    endif()
    set(include_dir "")
    if(OPENVR_SDK_DIR)
        vantrel_openvr_from_sdk_dir(include_dir library runtime)
    else()
        vantrel_openvr_from_prefixes(include_dir library runtime)
    endif()
    if(NOT include_dir)
        message(STATUS "OpenVR SDK not found: VR input runs without a runtime "
                       "(set OPENVR_SDK_DIR to build with it)")
        return()
    endif()
    file(STRINGS "${include_dir}/openvr.h" declares_version
         REGEX "\"${vantrel_openvr_interface_version}\"")
    if(NOT declares_version)
        set(problem "${include_dir}/openvr.h does not declare ${vantrel_openvr_interface_version}")
        if(OPENVR_SDK_DIR)
            message(FATAL_ERROR "OPENVR_SDK_DIR: ${problem} (another SDK version?)")
        endif()
        message(STATUS "OpenVR SDK left out: ${problem}; VR input runs without a runtime")
        return()
    endif()

    add_library(vantrel_openvr SHARED IMPORTED GLOBAL)
    set_target_properties(vantrel_openvr PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${include_dir}"
        IMPORTED_LOCATION "${runtime}"
        # Linked by name, so that programs ask for libopenvr_api.so and not for a build path.
        IMPORTED_NO_SONAME TRUE)
    if(WIN32)
        set_target_properties(vantrel_openvr PROPERTIES IMPORTED_IMPLIB "${library}")
    endif()
    add_library(vantrel::openvr ALIAS vantrel_openvr)
    message(STATUS "OpenVR SDK: ${library} (runtime ${runtime})")
endfunction()

function(vantrel_place_openvr_runtime target)
    if(WIN32 AND TARGET vantrel::openvr)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vantrel::openvr>
                    $<TARGET_FILE_DIR:${target}>
            VERBATIM)
    endif()
endfunction()
