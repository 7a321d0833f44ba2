# The HTTP library, cpp-httplib 0.20 or newer, without TLS or compression: no program links
# OpenSSL, zlib, brotli or zstd. vantrel_find_httplib(target) gives the interface target `target`
# the library, from the first of these that has it, and says which it took and the version:
#
#  1. a CMake package `httplib` (vcpkg, Conan or a system install). A package whose target
#     carries TLS or compression definitions is refused, naming them; so is a release below the
#     floor. -DCMAKE_DISABLE_FIND_PACKAGE_httplib=ON skips this source.
#  2. VANTREL_HTTPLIB_INCLUDE_DIR, a folder holding the single header httplib.h.
#  3. On Debian and its derivatives: the single header of Debian's newest source package of
#     cpp-httplib that carries a release at or above the floor, fetched with `apt-get source`
#     (Debian's patches applied) once per machine into VANTREL_HTTPLIB_DEBIAN_CACHE
#     (${XDG_CACHE_HOME:-$HOME/.cache}/vantrel/cpp-httplib/VERSION). Every build folder takes the
#     newest release kept there without running apt; removing the folder fetches again. apt runs
#     with a configuration of its own (its own sources list, lists and cache, signed by Debian's
#     archive keyring), so that the machine's apt configuration stays as it was; this needs
#     apt-get, dpkg-dev and Debian's archive keyring. Configure steps running at once take turns
#     (a lock in the cache folder), and a fetch is unpacked apart and renamed into place whole.

set(vantrel_httplib_floor 0.20)

set(VANTREL_HTTPLIB_INCLUDE_DIR "" CACHE PATH
    "Folder holding the single-header httplib.h (used when no CMake package httplib is found)")
set(VANTREL_HTTPLIB_DEBIAN_MIRROR "http://deb.debian.org/debian" CACHE STRING
    "Debian mirror that the build's own apt configuration takes cpp-httplib's source from")
set(VANTREL_HTTPLIB_DEBIAN_SUITES "stable-backports;unstable" CACHE STRING
    "Debian suites whose cpp-httplib source packages are candidates (newest release first)")
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(vantrel_user_cache "$ENV{XDG_CACHE_HOME}")
else()
    set(vantrel_user_cache "$ENV{HOME}/.cache")
endif()
set(VANTREL_HTTPLIB_DEBIAN_CACHE "${vantrel_user_cache}/vantrel/cpp-httplib" CACHE PATH
    "Folder that keeps cpp-httplib's Debian source packages for every build on this machine")
set(VANTREL_HTTPLIB_DEBIAN_KEYRING "/usr/share/keyrings/debian-archive-keyring.gpg" CACHE FILEPATH
    "Keyring that signs the Debian suites above")

# Definitions that mean the library was built for TLS or compression.
set(vantrel_httplib_refused_definitions
    CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_WOLFSSL_SUPPORT CPPHTTPLIB_MBEDTLS_SUPPORT
    CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT CPPHTTPLIB_ZSTD_SUPPORT)

# Stops the configure step when `version` (of the library found by `source`) is below the floor.
function(vantrel_httplib_require_floor version source)
    if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)*$")
        message(FATAL_ERROR "${source}: cannot tell the cpp-httplib release "
                            "(version '${version}'); ${vantrel_httplib_floor} or newer is needed")
    endif()
    if(version VERSION_LESS vantrel_httplib_floor)
        message(FATAL_ERROR "${source}: cpp-httplib ${version} is too old; "
                            "${vantrel_httplib_floor} or newer is needed")
    endif()
endfunction()

# Sets `out` to the CPPHTTPLIB_VERSION that `header` defines (empty when it defines none).
function(vantrel_httplib_header_version header out)
    file(STRINGS "${header}" line REGEX "^#define CPPHTTPLIB_VERSION \"[^\"]*\"" LIMIT_COUNT 1)
    string(REGEX REPLACE "^#define CPPHTTPLIB_VERSION \"([^\"]*)\".*" "\\1" version "${line}")
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Sets `out` to the refused definitions that the interface of `target` carries. Packages made
# by cpp-httplib's own CMakeLists export each as $<$<BOOL:SWITCH>:NAME>, which counts when the
# switch is true; a plain NAME counts; so does NAME inside any other expression, which cannot
# be judged here.
function(vantrel_httplib_refused_in target out)
    get_target_property(definitions ${target} INTERFACE_COMPILE_DEFINITIONS)
    set(refused "")
    foreach(definition IN LISTS definitions)
        foreach(name IN LISTS vantrel_httplib_refused_definitions)
            if(definition MATCHES "^\\$<\\$<BOOL:([^<>]*)>:${name}>$")
                if(CMAKE_MATCH_1)
                    list(APPEND refused ${name})
                endif()
            elseif(definition MATCHES "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)")
                list(APPEND refused ${name})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES refused)
    set(${out} "${refused}" PARENT_SCOPE)
endfunction()

# Source 1. Sets `found` in the caller; links the package's target into `target` when usable.
function(vantrel_httplib_from_package target found)
    set(${found} FALSE PARENT_SCOPE)
    find_package(httplib CONFIG QUIET)
    if(NOT httplib_FOUND)
        return()
    endif()
    set(source "CMake package httplib (${httplib_DIR})")
    vantrel_httplib_require_floor("${httplib_VERSION}" "${source}")
    vantrel_httplib_refused_in(httplib::httplib refused)
    if(refused)
        list(JOIN refused ", " names)
        message(FATAL_ERROR "${source}: its target httplib::httplib is built with ${names}; "
                            "this project uses cpp-httplib without TLS or compression (vcpkg: "
                            "\"default-features\": false). Install it without them, or skip the "
                            "package with -DCMAKE_DISABLE_FIND_PACKAGE_httplib=ON.")
    endif()
    if(VANTREL_HTTPLIB_INCLUDE_DIR)
        message(WARNING "VANTREL_HTTPLIB_INCLUDE_DIR is not used: the CMake package httplib "
                        "comes first (-DCMAKE_DISABLE_FIND_PACKAGE_httplib=ON skips it)")
    endif()
    target_link_libraries(${target} INTERFACE httplib::httplib)
    message(STATUS "httplib: ${source}, version ${httplib_VERSION}")
    set(${found} TRUE PARENT_SCOPE)
endfunction()

# Source 2. Adds the folder to `target`.
function(vantrel_httplib_from_folder target)
    set(header "${VANTREL_HTTPLIB_INCLUDE_DIR}/httplib.h")
    if(NOT EXISTS "${header}")
        message(FATAL_ERROR "VANTREL_HTTPLIB_INCLUDE_DIR has no httplib.h: "
                            "${VANTREL_HTTPLIB_INCLUDE_DIR}")
    endif()
    vantrel_httplib_header_version("${header}" version)
    vantrel_httplib_require_floor("${version}" "VANTREL_HTTPLIB_INCLUDE_DIR (${header})")
    message(STATUS "httplib: VANTREL_HTTPLIB_INCLUDE_DIR (${VANTREL_HTTPLIB_INCLUDE_DIR}), "
                   "version ${version}")
    # BEFORE: ahead of the system folders, where another release's header may also live.
    target_include_directories(${target} SYSTEM BEFORE INTERFACE "${VANTREL_HTTPLIB_INCLUDE_DIR}")
endfunction()

# The upstream release in a Debian version ("1:0.41.0+ds-3~bpo13+1" is 0.41.0).
function(vantrel_httplib_upstream_release debian_version out)
    string(REGEX REPLACE "^[0-9]+:" "" version "${debian_version}")
    string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" version "${version}")
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Sets `out` to the source package versions at or above the floor that apt (with `apt_options`)
# knows, newest release first.
function(vantrel_httplib_debian_candidates apt_cache apt_options out)
    execute_process(COMMAND "${apt_cache}" ${apt_options} showsrc cpp-httplib
                    RESULT_VARIABLE failed OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
    if(failed)
        message(FATAL_ERROR "apt-cache showsrc cpp-httplib failed:\n${errors}")
    endif()
    string(REGEX MATCHALL "(^|\n)Version: [^\n]+" lines "${listing}")
    set(candidates "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^\n?Version: " "" version "${line}")
        vantrel_httplib_upstream_release("${version}" release)
        if(release AND release VERSION_GREATER_EQUAL vantrel_httplib_floor)
            list(APPEND candidates "${version}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES candidates)
    list(SORT candidates COMPARE NATURAL ORDER DESCENDING)
    set(${out} "${candidates}" PARENT_SCOPE)
endfunction()

# Downloads and unpacks one source package version into `into`; sets `ok` and `log`.
function(vantrel_httplib_debian_fetch apt_get apt_options version into ok log)
    file(REMOVE_RECURSE "${into}")
    file(MAKE_DIRECTORY "${into}")
    execute_process(COMMAND "${apt_get}" ${apt_options} source -qq "cpp-httplib=${version}"
                    WORKING_DIRECTORY "${into}"
                    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    file(GLOB headers "${into}/*/httplib.h")
    if(failed OR NOT headers)
        set(${ok} FALSE PARENT_SCOPE)
    else()
        set(${ok} TRUE PARENT_SCOPE)
    endif()
    set(${log} "${output}" PARENT_SCOPE)
endfunction()

# Sets `folder` to the folder holding httplib.h of the newest release at or above the floor kept
# in `cache` (empty when there is none), and `package` to its source package version.
function(vantrel_httplib_cached cache folder package)
    set(${folder} "" PARENT_SCOPE)
    file(GLOB headers "${cache}/*/*/httplib.h")
    set(best "")
    set(best_version "")
    foreach(header IN LISTS headers)
        vantrel_httplib_header_version("${header}" version)
        if(version MATCHES "^[0-9.]+$" AND version VERSION_GREATER_EQUAL vantrel_httplib_floor
           AND (NOT best OR version VERSION_GREATER best_version))
            set(best "${header}")
            set(best_version "${version}")
        endif()
    endforeach()
    if(NOT best)
        return()
    endif()
    get_filename_component(tree "${best}" DIRECTORY)
    get_filename_component(kept "${tree}" DIRECTORY)
    file(READ "${kept}/package-version" version)
    string(STRIP "${version}" version)
    set(${folder} "${tree}" PARENT_SCOPE)
    set(${package} "${version}" PARENT_SCOPE)
endfunction()

# Writes the build's own apt configuration into `apt` and reads the suites' source indexes; sets
# `options` to apt's options for it. Nothing of the machine's sources or lists is used or changed.
function(vantrel_httplib_debian_apt apt advice options)
    file(MAKE_DIRECTORY "${apt}/lists/partial" "${apt}/cache/archives/partial")
    set(sources "")
    foreach(suite IN LISTS VANTREL_HTTPLIB_DEBIAN_SUITES)
        string(APPEND sources "deb-src [signed-by=${VANTREL_HTTPLIB_DEBIAN_KEYRING}] "
                              "${VANTREL_HTTPLIB_DEBIAN_MIRROR} ${suite} main\n")
    endforeach()
    file(WRITE "${apt}/sources.list" "${sources}")
    set(apt_options
        -o "Dir::Etc::SourceList=${apt}/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
        -o "Dir::State::Lists=${apt}/lists" -o "Dir::Cache=${apt}/cache")
    list(JOIN VANTREL_HTTPLIB_DEBIAN_SUITES ", " suites)
    message(STATUS "httplib: reading cpp-httplib's Debian source packages (${suites} on "
                   "${VANTREL_HTTPLIB_DEBIAN_MIRROR})")
    execute_process(COMMAND "${VANTREL_APT_GET}" ${apt_options} update -qq
                    RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(failed)
        message(FATAL_ERROR "apt-get update with the build's own sources list "
                            "(${apt}/sources.list) failed, ${advice}:\n${log}")
    endif()
    set(${options} "${apt_options}" PARENT_SCOPE)
endfunction()

# Fetches the newest usable source package into `cache`/VERSION: in a folder of its own under
# `cache`, renamed into place once whole. Sets `dir` to the folder holding httplib.h.
function(vantrel_httplib_debian_fetch_into cache dir)
    string(CONCAT advice "or set VANTREL_HTTPLIB_INCLUDE_DIR to a folder holding cpp-httplib's "
                         "single header httplib.h (${vantrel_httplib_floor} or newer)")
    find_program(VANTREL_APT_GET apt-get)
    find_program(VANTREL_APT_CACHE apt-cache)
    find_program(VANTREL_DPKG_SOURCE dpkg-source)
    if(NOT VANTREL_APT_GET OR NOT VANTREL_APT_CACHE)
        message(FATAL_ERROR "No CMake package httplib, and no apt-get to fetch Debian's source "
                            "package: install cpp-httplib (vcpkg: vcpkg.json), ${advice}")
    endif()
    if(NOT VANTREL_DPKG_SOURCE OR NOT EXISTS "${VANTREL_HTTPLIB_DEBIAN_KEYRING}")
        message(FATAL_ERROR "Fetching cpp-httplib's Debian source package needs dpkg-dev and "
                            "${VANTREL_HTTPLIB_DEBIAN_KEYRING} (debian-archive-keyring), "
                            "${advice}")
    endif()

    # What an interrupted fetch left (the lock is held: no other fetch is running).
    file(GLOB leftovers LIST_DIRECTORIES true "${cache}/.fetch-*")
    if(leftovers)
        file(REMOVE_RECURSE ${leftovers})
    endif()
    string(RANDOM LENGTH 8 token)
    set(work "${cache}/.fetch-${token}")
    vantrel_httplib_debian_apt("${work}/apt" "${advice}" apt_options)
    vantrel_httplib_debian_candidates("${VANTREL_APT_CACHE}" "${apt_options}" candidates)
    if(NOT candidates)
        list(JOIN VANTREL_HTTPLIB_DEBIAN_SUITES ", " suites)
        message(FATAL_ERROR "No Debian source package of cpp-httplib ${vantrel_httplib_floor} "
                            "or newer in ${suites}: set VANTREL_HTTPLIB_DEBIAN_SUITES, ${advice}")
    endif()

    # A candidate that fails (the mirror no longer has it, say) is left for the next; apt's
    # complaints are shown only when none can be fetched.
    set(reasons "")
    foreach(version IN LISTS candidates)
        vantrel_httplib_debian_fetch("${VANTREL_APT_GET}" "${apt_options}" "${version}"
                                     "${work}/download" fetched log)
        if(fetched)
            set(taken "${version}")
            break()
        endif()
        string(STRIP "${log}" log)
        string(APPEND reasons "\ncpp-httplib ${version}:\n${log}")
        message(STATUS "httplib: cpp-httplib ${version} could not be fetched; trying the next")
    endforeach()
    if(NOT taken)
        file(REMOVE_RECURSE "${work}")
        message(FATAL_ERROR "None of cpp-httplib's source packages (${candidates}) could be "
                            "fetched from ${VANTREL_HTTPLIB_DEBIAN_MIRROR}, ${advice}:${reasons}")
    endif()

    file(GLOB headers "${work}/download/*/httplib.h")
    list(GET headers 0 header)
    get_filename_component(tree "${header}" DIRECTORY)
    get_filename_component(tree_name "${tree}" NAME)
    vantrel_httplib_header_version("${header}" release)
    vantrel_httplib_require_floor("${release}" "Debian source package cpp-httplib ${taken}")
    file(MAKE_DIRECTORY "${work}/kept")
    file(RENAME "${tree}" "${work}/kept/${tree_name}")
    file(WRITE "${work}/kept/package-version" "${taken}\n")
    # The folder's name is the package version, without the epoch's colon.
    string(REPLACE ":" "_" name "${taken}")
    file(RENAME "${work}/kept" "${cache}/${name}")
    # The indexes and archives are not needed again (about 30 MB).
    file(REMOVE_RECURSE "${work}")
    set(${dir} "${cache}/${name}/${tree_name}" PARENT_SCOPE)
endfunction()

# Source 3: sets `dir` to the folder holding httplib.h of the newest usable source package kept
# in VANTREL_HTTPLIB_DEBIAN_CACHE, fetched first when there is none.
function(vantrel_httplib_from_debian dir)
    set(cache "${VANTREL_HTTPLIB_DEBIAN_CACHE}")
    vantrel_httplib_cached("${cache}" folder package)
    if(NOT folder)
        file(MAKE_DIRECTORY "${cache}")
        # One fetch at a time on this machine; whoever waited finds the fetch done.
        file(LOCK "${cache}/.lock" GUARD FUNCTION TIMEOUT 1200 RESULT_VARIABLE lock_failed)
        if(lock_failed)
            message(FATAL_ERROR "Cannot lock ${cache}/.lock to fetch cpp-httplib: ${lock_failed}")
        endif()
        vantrel_httplib_cached("${cache}" folder package)
        if(NOT folder)
            vantrel_httplib_debian_fetch_into("${cache}" folder)
            vantrel_httplib_cached("${cache}" folder package)
        endif()
    endif()
    vantrel_httplib_header_version("${folder}/httplib.h" version)
    message(STATUS "httplib: Debian source package cpp-httplib ${package}, version ${version} "
                   "(in ${folder})")
    set(${dir} "${folder}" PARENT_SCOPE)
endfunction()

function(vantrel_find_httplib target)
    vantrel_httplib_from_package(${target} found)
    if(found)
        return()
    endif()
    if(VANTREL_HTTPLIB_INCLUDE_DIR)
        vantrel_httplib_from_folder(${target})
        return()
    endif()
    vantrel_httplib_from_debian(dir)
    # tests/cmake's httplib_package_test builds packages from this source.
    set_property(GLOBAL PROPERTY vantrel_httplib_debian_source "${dir}")
    # BEFORE: ahead of the system folders, where another release's header may also live.
    target_include_directories(${target} SYSTEM BEFORE INTERFACE "${dir}")
endfunction()
