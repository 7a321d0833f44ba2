# The client libraries as `cmake --install` puts them for other projects: static and
# position-independent (so that they link into a shared library too), in the export set that
# cmake/Packaging.cmake turns into the CMake package `vantrel`, with their public headers under
# include/vantrel/ in the folders they have here (<vantrel/steamvr/driver/driver_api.h>).
#
# A Debug build's libraries carry the postfix d (libvantrel_commond.a, vantrel_commond.lib), so
# that a Debug and a Release build install side by side into one prefix; the package's
# per-configuration files (vantrelTargets-debug.cmake, -release.cmake, ...) name each its own.
#
# A public header includes its project neighbours by a path relative to itself, so that it
# finds them both here and installed, and a consumer needs only include/ on its path.

include(GNUInstallDirs)

# vantrel_install_library(TARGET EXPORT_NAME [HEADERS header...])
# Installs TARGET as vantrel::EXPORT_NAME (component "dev") with the HEADERS of the calling
# folder; installed, its users find them under include/.
function(vantrel_install_library target export_name)
    cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                               EXPORT_NAME ${export_name} DEBUG_POSTFIX d)
    target_include_directories(${target} PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    install(TARGETS ${target} EXPORT vantrelTargets
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
    if(ARG_HEADERS)
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        install(FILES ${ARG_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantrel/${folder}
                COMPONENT dev)
    endif()
endfunction()
