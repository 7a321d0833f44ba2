# Third-party libraries, as imported targets vantrel::json, vantrel::httplib and vantrel::cli11.
#
# Linux: Debian's nlohmann-json3-dev and libcpp-httplib-dev. The Debian httplib is a compiled
# library whose pkg-config flags define the TLS and compression switches; the header must be
# compiled with the same switches, so it is only ever taken through pkg-config.
# Windows (vcpkg or a cross build): header-only httplib, json and CLI11, found as CMake packages
# or by path (VANTREL_HTTPLIB_INCLUDE_DIR, VANTREL_JSON_INCLUDE_DIR, VANTREL_CLI11_INCLUDE_DIR;
# scripts/build-windows sets all three).

add_library(vantrel_json INTERFACE)
if(WIN32)
    # vcpkg supplies the CMake package; a cross build may supply only the header's folder
    # (VANTREL_JSON_INCLUDE_DIR), so that the host's other headers stay out of reach.
    find_package(nlohmann_json 3.11 CONFIG QUIET)
endif()
if(WIN32 AND NOT nlohmann_json_FOUND)
    find_path(VANTREL_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
    target_include_directories(vantrel_json SYSTEM INTERFACE ${VANTREL_JSON_INCLUDE_DIR})
else()
    find_package(nlohmann_json 3.11 REQUIRED)
    target_link_libraries(vantrel_json INTERFACE nlohmann_json::nlohmann_json)
endif()
add_library(vantrel::json ALIAS vantrel_json)

add_library(vantrel_httplib INTERFACE)
if(WIN32)
    find_package(httplib CONFIG QUIET)
    if(httplib_FOUND)
        target_link_libraries(vantrel_httplib INTERFACE httplib::httplib)
    else()
        find_path(VANTREL_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
        target_include_directories(vantrel_httplib SYSTEM INTERFACE ${VANTREL_HTTPLIB_INCLUDE_DIR})
        target_link_libraries(vantrel_httplib INTERFACE ws2_32 crypt32)
    endif()
    # Windows 10 APIs (inet_pton and friends) for the header-only httplib.
    target_compile_definitions(vantrel_httplib INTERFACE _WIN32_WINNT=0x0A00 NOMINMAX
                                                         WIN32_LEAN_AND_MEAN)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    find_package(Threads REQUIRED)
    target_link_libraries(vantrel_httplib INTERFACE PkgConfig::CPP_HTTPLIB Threads::Threads)
endif()
add_library(vantrel::httplib ALIAS vantrel_httplib)

# The command lines of vantrelctl and the substitute driver (header-only).
add_library(vantrel_cli11 INTERFACE)
find_package(CLI11 CONFIG QUIET)
if(CLI11_FOUND)
    target_link_libraries(vantrel_cli11 INTERFACE CLI11::CLI11)
elseif(WIN32)
    # A cross build supplies only the header's folder, as for json.
    find_path(VANTREL_CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
    target_include_directories(vantrel_cli11 SYSTEM INTERFACE ${VANTREL_CLI11_INCLUDE_DIR})
else()
    message(FATAL_ERROR "CLI11 not found (Debian: libcli11-dev)")
endif()
add_library(vantrel::cli11 ALIAS vantrel_cli11)
