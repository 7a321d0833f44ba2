# The OpenVR SDK, which is optional: vantrel_find_openvr() makes the imported target
# vantrel::openvr where it finds an SDK the VR input can use, and says what it found.
#
# VANTREL_WITH_OPENVR: AUTO (use an SDK when a usable one is found), ON (required) or OFF.
# OpenVR counts as asked for when VANTREL_WITH_OPENVR is ON, when OPENVR_SDK_DIR is set, or when
# vcpkg installed its openvr port from the manifest (vcpkg.json); an SDK that is asked for and
# cannot be used stops the configure step with the reason, never dropped in silence.
#
# Where it looks: OPENVR_SDK_DIR (a CMake variable; its first value comes from the environment
# variable of that name), else vcpkg's installed port, else each CMAKE_PREFIX_PATH entry, else
# the system's folders. A folder may have either layout:
#  - the SDK's as it ships: headers/openvr.h; lib/win64/openvr_api.lib and
#    bin/win64/openvr_api.dll on Windows, bin/linux64/libopenvr_api.so elsewhere;
#  - vcpkg's (an install prefix): include/openvr.h; lib/openvr_api.lib and bin/openvr_api.dll on
#    Windows, lib/libopenvr_api.so elsewhere.
#
# Whether an SDK can be used is decided by what it provides, not by its version string: the VR
# input's adapter (steamvr/input/sdk_openvr_runtime.cpp) is compiled against the header and
# linked with the library. SDKs from the one the input was written for (IVRSystem_022) to newer
# ones pass; the adapter asks for the system interface version its header declares.
#
# Linux programs find libopenvr_api.so through their RPATH. Windows programs need openvr_api.dll
# beside them: at the end of the configure step every program gets the DLLs it links
# ($<TARGET_RUNTIME_DLLS>), openvr_api.dll among them when it links vantrel::openvr directly or
# through libraries, copied into its own folder (per configuration with multi-config generators)
# whenever it is built.

set(OPENVR_SDK_DIR "$ENV{OPENVR_SDK_DIR}" CACHE PATH
    "An OpenVR SDK folder: the SDK's layout (headers/, lib/win64/, bin/) or vcpkg's (include/, lib/, bin/)")

set(VANTREL_WITH_OPENVR AUTO CACHE STRING
    "Build with the OpenVR SDK: AUTO (when a usable one is found), ON (required) or OFF")
set_property(CACHE VANTREL_WITH_OPENVR PROPERTY STRINGS AUTO ON OFF)

get_filename_component(vantrel_openvr_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(vantrel_openvr_adapter "${vantrel_openvr_source_root}/steamvr/input/sdk_openvr_runtime.cpp")
set(vantrel_openvr_check_main "${CMAKE_CURRENT_LIST_DIR}/openvr_check.cpp")

# AUTO, ON or OFF from VANTREL_WITH_OPENVR, which also takes CMake's other words for on and off.
function(vantrel_openvr_mode mode)
    string(TOUPPER "${VANTREL_WITH_OPENVR}" value)
    set(on_words ON YES TRUE Y 1)
    set(off_words OFF NO FALSE N 0)
    if(value STREQUAL "AUTO" OR value STREQUAL "")
        set(${mode} AUTO PARENT_SCOPE)
    elseif(value IN_LIST on_words)
        set(${mode} ON PARENT_SCOPE)
    elseif(value IN_LIST off_words)
        set(${mode} OFF PARENT_SCOPE)
    else()
        message(FATAL_ERROR "VANTREL_WITH_OPENVR is \"${VANTREL_WITH_OPENVR}\": use AUTO, ON or OFF")
    endif()
endfunction()

# The one folder the SDK must come from, when one was named: OPENVR_SDK_DIR, or the prefix of
# vcpkg's openvr port when the manifest installed it. Sets folder and asked_by (why) in the
# caller; both empty otherwise.
function(vantrel_openvr_named_folder folder asked_by)
    set(${folder} "" PARENT_SCOPE)
    set(${asked_by} "" PARENT_SCOPE)
    if(OPENVR_SDK_DIR)
        set(${folder} "${OPENVR_SDK_DIR}" PARENT_SCOPE)
        set(${asked_by} "OPENVR_SDK_DIR is ${OPENVR_SDK_DIR}" PARENT_SCOPE)
    elseif(VCPKG_MANIFEST_MODE AND VCPKG_INSTALLED_DIR AND VCPKG_TARGET_TRIPLET)
        # vcpkg lists each port it installed for a triplet in its info folder.
        file(GLOB listed "${VCPKG_INSTALLED_DIR}/vcpkg/info/openvr_*_${VCPKG_TARGET_TRIPLET}.list")
        if(listed)
            set(${folder} "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}" PARENT_SCOPE)
            set(${asked_by} "vcpkg installed its openvr port from the manifest" PARENT_SCOPE)
        endif()
    endif()
endfunction()

# Reads FOLDER's layout from where openvr.h is. Sets in the caller <out>_include (empty when
# there is no openvr.h), <out>_library (what the linker takes), <out>_runtime (what programs
# load) and <out>_problem (the files of that layout that are missing; empty when none is).
function(vantrel_openvr_layout folder out)
    if(EXISTS "${folder}/headers/openvr.h")
        set(layout "the OpenVR SDK's layout")
        set(include_dir "${folder}/headers")
        if(WIN32)
            set(library "${folder}/lib/win64/openvr_api.lib")
            set(runtime "${folder}/bin/win64/openvr_api.dll")
        else()
            set(library "${folder}/bin/linux64/libopenvr_api.so")
            set(runtime "${library}")
        endif()
    elseif(EXISTS "${folder}/include/openvr.h")
        set(layout "vcpkg's layout")
        set(include_dir "${folder}/include")
        if(WIN32)
            set(library "${folder}/lib/openvr_api.lib")
            set(runtime "${folder}/bin/openvr_api.dll")
        else()
            set(library "${folder}/lib/libopenvr_api.so")
            set(runtime "${library}")
        endif()
    else()
        string(CONCAT problem "${folder} has no openvr.h: neither headers/openvr.h (the OpenVR "
                              "SDK's layout) nor include/openvr.h (vcpkg's layout) is there")
        set(${out}_include "" PARENT_SCOPE)
        set(${out}_problem "${problem}" PARENT_SCOPE)
        return()
    endif()
    set(missing "")
    foreach(file IN ITEMS "${library}" "${runtime}")
        if(NOT EXISTS "${file}" AND NOT file IN_LIST missing)
            list(APPEND missing "${file}")
        endif()
    endforeach()
    set(problem "")
    if(missing)
        list(JOIN missing " and " files)
        set(problem "${folder} has ${layout} but lacks ${files}")
    endif()
    set(${out}_include "${include_dir}" PARENT_SCOPE)
    set(${out}_library "${library}" PARENT_SCOPE)
    set(${out}_runtime "${runtime}" PARENT_SCOPE)
    set(${out}_problem "${problem}" PARENT_SCOPE)
endfunction()

# Looks through CMAKE_PREFIX_PATH (the variable, then the environment), then the system's
# folders; sets the same <out>_* as vantrel_openvr_layout for the first SDK found.
function(vantrel_openvr_search out)
    file(TO_CMAKE_PATH "$ENV{CMAKE_PREFIX_PATH}" environment_prefixes)
    foreach(prefix IN LISTS CMAKE_PREFIX_PATH environment_prefixes)
        vantrel_openvr_layout("${prefix}" sdk)
        if(sdk_include)
            foreach(part include library runtime problem)
                set(${out}_${part} "${sdk_${part}}" PARENT_SCOPE)
            endforeach()
            return()
        endif()
    endforeach()

    set(${out}_include "" PARENT_SCOPE)
    find_path(VANTREL_OPENVR_INCLUDE_DIR openvr.h PATH_SUFFIXES openvr)
    if(NOT VANTREL_OPENVR_INCLUDE_DIR)
        return()
    endif()
    find_library(VANTREL_OPENVR_LIBRARY openvr_api)
    set(runtime "${VANTREL_OPENVR_LIBRARY}")
    if(WIN32 AND VANTREL_OPENVR_LIBRARY)
        get_filename_component(libdir "${VANTREL_OPENVR_LIBRARY}" DIRECTORY)
        find_file(VANTREL_OPENVR_RUNTIME openvr_api.dll HINTS "${libdir}/../bin")
        set(runtime "${VANTREL_OPENVR_RUNTIME}")
    endif()
    set(problem "")
    if(NOT VANTREL_OPENVR_LIBRARY OR NOT runtime)
        set(problem "${VANTREL_OPENVR_INCLUDE_DIR}/openvr.h has no openvr_api library with it")
    endif()
    set(${out}_include "${VANTREL_OPENVR_INCLUDE_DIR}" PARENT_SCOPE)
    set(${out}_library "${VANTREL_OPENVR_LIBRARY}" PARENT_SCOPE)
    set(${out}_runtime "${runtime}" PARENT_SCOPE)
    set(${out}_problem "${problem}" PARENT_SCOPE)
endfunction()

# Compiles the VR input's SDK adapter against INCLUDE_DIR/openvr.h and links it with LIBRARY
# (a compile only where the toolchain makes try-compiles static libraries). Sets problem in the
# caller: empty when that works, else the compiler's or linker's complaint in short. A success
# is remembered for the same files, so that later configure steps skip the check.
function(vantrel_openvr_check include_dir library problem)
    set(key "${CMAKE_CXX_COMPILER}")
    foreach(file IN ITEMS "${include_dir}/openvr.h" "${library}" "${vantrel_openvr_adapter}")
        file(SHA256 "${file}" hash)
        string(APPEND key "|${file}:${hash}")
    endforeach()
    if(VANTREL_OPENVR_CHECKED STREQUAL key)
        set(${problem} "" PARENT_SCOPE)
        return()
    endif()

    try_compile(vantrel_openvr_usable "${CMAKE_BINARY_DIR}/CMakeFiles/vantrel_openvr_check"
        SOURCES "${vantrel_openvr_adapter}" "${vantrel_openvr_check_main}"
        CMAKE_FLAGS "-DINCLUDE_DIRECTORIES:STRING=${vantrel_openvr_source_root};${include_dir}"
        LINK_LIBRARIES "${library}"
        CXX_STANDARD 17
        CXX_STANDARD_REQUIRED ON
        OUTPUT_VARIABLE output)
    set(usable "${vantrel_openvr_usable}")
    unset(vantrel_openvr_usable CACHE)
    if(usable)
        set(VANTREL_OPENVR_CHECKED "${key}" CACHE INTERNAL "The OpenVR SDK files last found usable")
        set(${problem} "" PARENT_SCOPE)
        return()
    endif()

    set(log "${CMAKE_BINARY_DIR}/CMakeFiles/vantrel_openvr_check.log")
    file(WRITE "${log}" "${output}")
    # The compiler's and linker's own lines, without the build tool's echo of them.
    string(REGEX MATCHALL "[^\n]*([Ee]rror|undefined reference|unresolved external)[^\n]*"
           complaints "${output}")
    list(FILTER complaints EXCLUDE REGEX "\\*\\*\\*|^ninja: |collect2")
    list(LENGTH complaints count)
    if(count GREATER 8)
        list(SUBLIST complaints 0 8 complaints)
    endif()
    list(JOIN complaints "\n  " summary)
    string(CONCAT text "the VR input's OpenVR adapter does not build against "
                       "${include_dir}/openvr.h and ${library}:\n  ${summary}\n"
                       "(the whole output is in ${log})")
    set(${problem} "${text}" PARENT_SCOPE)
endfunction()

# The imported target vantrel::openvr over the files found.
function(vantrel_openvr_target include_dir library runtime)
    add_library(vantrel_openvr SHARED IMPORTED GLOBAL)
    set_target_properties(vantrel_openvr PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${include_dir}"
        IMPORTED_LOCATION "${runtime}"
        # Linked by name, so that programs ask for libopenvr_api.so and not for a build path.
        IMPORTED_NO_SONAME TRUE)
    if(WIN32)
        set_target_properties(vantrel_openvr PROPERTIES IMPORTED_IMPLIB "${library}")
        # Once the whole project is read, every program linking it gets the DLL beside it.
        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}"
                       CALL vantrel_place_runtime_dlls_everywhere "${CMAKE_SOURCE_DIR}")
    endif()
    add_library(vantrel::openvr ALIAS vantrel_openvr)
endfunction()

function(vantrel_find_openvr)
    if(TARGET vantrel::openvr)
        return()
    endif()
    vantrel_openvr_mode(mode)
    if(mode STREQUAL "OFF")
        message(STATUS "OpenVR SDK not used (VANTREL_WITH_OPENVR is OFF): VR input runs "
                       "without a runtime")
        return()
    endif()

    vantrel_openvr_named_folder(folder asked_by)
    if(mode STREQUAL "ON" AND NOT asked_by)
        set(asked_by "VANTREL_WITH_OPENVR is ON")
    endif()
    if(folder)
        vantrel_openvr_layout("${folder}" sdk)
    else()
        vantrel_openvr_search(sdk)
        if(NOT sdk_include)
            string(CONCAT sdk_problem "no openvr.h in CMAKE_PREFIX_PATH or the system's folders "
                                      "(set OPENVR_SDK_DIR to the SDK's folder)")
        endif()
    endif()
    if(NOT sdk_include AND NOT asked_by)
        message(STATUS "OpenVR SDK not found: VR input runs without a runtime "
                       "(set OPENVR_SDK_DIR to build with it)")
        return()
    endif()
    if(NOT sdk_problem)
        vantrel_openvr_check("${sdk_include}" "${sdk_library}" sdk_problem)
    endif()

    if(sdk_problem AND asked_by)
        message(FATAL_ERROR "OpenVR was asked for (${asked_by}) but cannot be used: "
                            "${sdk_problem}\nSet VANTREL_WITH_OPENVR=OFF to build without it.")
    endif()
    if(sdk_problem)
        message(STATUS "OpenVR SDK left out: ${sdk_problem}\n"
                       "   VR input runs without a runtime")
        return()
    endif()
    vantrel_openvr_target("${sdk_include}" "${sdk_library}" "${sdk_runtime}")
    message(STATUS "OpenVR SDK: ${sdk_library} (runtime ${sdk_runtime})")
endfunction()

# Copies the runtime libraries of the imported libraries that TARGET links, directly or through
# libraries (openvr_api.dll), into TARGET's folder (per configuration) whenever TARGET is built;
# nothing for a program that links none. A target of its own, for a POST_BUILD step may only be
# added in the program's folder.
function(vantrel_place_runtime_dlls target)
    set(dlls $<TARGET_RUNTIME_DLLS:${target}>)
    add_custom_target(${target}_runtime_dlls
        COMMAND ${CMAKE_COMMAND} -E $<IF:$<BOOL:${dlls}>,copy_if_different,true> ${dlls}
                $<TARGET_FILE_DIR:${target}>
        COMMAND_EXPAND_LISTS VERBATIM)
    add_dependencies(${target} ${target}_runtime_dlls)
endfunction()

# Every program defined in FOLDER and the folders below it gets its runtime libraries.
function(vantrel_place_runtime_dlls_everywhere folder)
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            vantrel_place_runtime_dlls(${target})
        endif()
    endforeach()
    get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS subfolders)
        vantrel_place_runtime_dlls_everywhere("${subfolder}")
    endforeach()
endfunction()
