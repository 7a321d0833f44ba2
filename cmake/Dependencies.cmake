# Third-party libraries, as imported targets vantrel::json, vantrel::httplib and vantrel::cli11.
#
# httplib: cpp-httplib 0.20 or newer without TLS or compression, the same on every platform
# (cmake/Httplib.cmake: a CMake package, VANTREL_HTTPLIB_INCLUDE_DIR, or Debian's source package).
# json and CLI11: Debian's nlohmann-json3-dev and libcli11-dev; on Windows a CMake package or the
# header's folder (VANTREL_JSON_INCLUDE_DIR, VANTREL_CLI11_INCLUDE_DIR; scripts/build-windows sets
# both).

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
include(${CMAKE_CURRENT_LIST_DIR}/Httplib.cmake)
vantrel_find_httplib(vantrel_httplib)
# The library's settings, the same for every file that includes it, so that no two files of one
# program build its inline code differently (the linker would keep either): no
# "Expect: 100-continue" and no wait for "100 Continue", whatever a body's size; the request goes
# out whole (releases without the setting never send it).
target_compile_definitions(vantrel_httplib INTERFACE CPPHTTPLIB_EXPECT_100_THRESHOLD=0)
if(WIN32)
    target_link_libraries(vantrel_httplib INTERFACE ws2_32 crypt32)
else()
    find_package(Threads REQUIRED)
    target_link_libraries(vantrel_httplib INTERFACE Threads::Threads)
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
