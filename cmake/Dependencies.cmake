# Third-party libraries, as imported targets vantrel::json and vantrel::httplib.
#
# Linux: Debian's nlohmann-json3-dev and libcpp-httplib-dev. The Debian httplib is a compiled
# library whose pkg-config flags define the TLS and compression switches; the header must be
# compiled with the same switches, so it is only ever taken through pkg-config.
# Windows (vcpkg or a cross build): header-only httplib and json, found as CMake packages or by
# path (VANTREL_HTTPLIB_INCLUDE_DIR, VANTREL_JSON_INCLUDE_DIR; scripts/build-windows sets both).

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
