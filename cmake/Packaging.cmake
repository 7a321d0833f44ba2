# What `cmake --install` puts where, and the packages `cpack` makes from it: on Linux a .deb for
# each component and one .tar.gz with both, on Windows the .zip of the programs
# (scripts/build-windows makes it in the mingw-w64 cross build).
#
# Two components:
#  - programs: the three programs, README.md with docs/ and, where the build has the OpenVR SDK,
#    its runtime library (Debian package `vantrel`);
#  - dev: the client libraries, static, with their public headers under include/vantrel/
#    (cmake/InstallLibrary.cmake) and the CMake package `vantrel` in lib/cmake/vantrel/, which
#    gives vantrel::common, vantrel::driver and vantrel::input, and vantrel::driver_replies and
#    vantrel::recording that vantrel::driver links (Debian package `vantrel-dev`).
# Tests, benchmarks, the HTTP layer, the probe internals and the substitute driver's library stay
# in the build folder.
#
# Linux: programs in bin/, README.md and docs/ in share/doc/vantrel/, libopenvr_api.so in lib/vantrel/,
# a folder of our own, so that it neither lies among programs on PATH nor shadows another
# package's copy for the rest of the system; the programs find it through a run path relative
# to their own folder ($ORIGIN), so the .tar.gz works from any folder as the .deb does in /usr.
# Windows: the programs and what they load flat in one folder, as the programs load
# openvr_api.dll from beside them; the dev component in include/ and lib/ below it.

include(GNUInstallDirs)

set(VANTREL_PACKAGE_MAINTAINER "Vantrel maintainers <maintainers@vantrel.invalid>" CACHE STRING
    "The packages' maintainer, as \"Name <e-mail>\"")

set(vantrel_programs vantrelctl vantrel-driver-sim vantrel-button-test)
if(WIN32)
    set(vantrel_install_bindir .)
    set(vantrel_install_docdir .)
    set(vantrel_install_runtimedir .)
else()
    set(vantrel_install_bindir ${CMAKE_INSTALL_BINDIR})
    set(vantrel_install_docdir ${CMAKE_INSTALL_DOCDIR})
    set(vantrel_install_runtimedir ${CMAKE_INSTALL_LIBDIR}/vantrel)
endif()

install(TARGETS ${vantrel_programs} RUNTIME DESTINATION ${vantrel_install_bindir}
        COMPONENT programs)
# The docs: README.md with docs/ (its pages, their pictures) below it, so that its links hold in
# /usr/share/doc/vantrel/ as in the repository. The zip's first page is the Windows user's:
# docs/windows.md at its root as README.md, its relative links moved into docs/.
if(WIN32)
    set(vantrel_windows_page ${PROJECT_SOURCE_DIR}/docs/windows.md)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vantrel_windows_page})
    file(READ ${vantrel_windows_page} vantrel_page)
    string(REGEX REPLACE "\\]\\(([A-Za-z0-9_.-][^):]*)\\)" "](docs/\\1)" vantrel_page
           "${vantrel_page}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows-readme.md.in "${vantrel_page}")
    configure_file(${CMAKE_CURRENT_BINARY_DIR}/windows-readme.md.in
                   ${CMAKE_CURRENT_BINARY_DIR}/windows-readme/README.md COPYONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows-readme/README.md
            DESTINATION ${vantrel_install_docdir} COMPONENT programs)
else()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${vantrel_install_docdir}
            COMPONENT programs)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${vantrel_install_docdir}/docs
        COMPONENT programs)

if(TARGET vantrel::openvr)
    install(FILES $<TARGET_FILE:vantrel::openvr> DESTINATION ${vantrel_install_runtimedir}
            COMPONENT programs)
    if(WIN32)
        # What a Windows consumer of vantrel::input links; the DLL is the programs'.
        install(FILES $<TARGET_LINKER_FILE:vantrel::openvr> DESTINATION ${CMAKE_INSTALL_LIBDIR}
                COMPONENT dev)
    endif()
    if(NOT WIN32)
        file(RELATIVE_PATH runtime_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
             ${CMAKE_INSTALL_FULL_LIBDIR}/vantrel)
        set_target_properties(${vantrel_programs} PROPERTIES
            INSTALL_RPATH "$ORIGIN/${runtime_from_bin}")
    endif()
endif()

# The CMake package over the libraries that cmake/InstallLibrary.cmake installs. While the version
# is 0.x, a minor version makes no promise about the one before it: only the same minor version
# is compatible.
include(CMakePackageConfigHelpers)
set(vantrel_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vantrel)
if(TARGET vantrel::openvr)
    # Where the package finds the OpenVR runtime library that vantrel::input links: the
    # programs' copy, and on Windows the import library beside the client libraries.
    # The exported vantrel::input names the imported target by its own name, not by its alias.
    get_target_property(vantrel_openvr_target vantrel::openvr ALIASED_TARGET)
    set(vantrel_openvr_loaded ${vantrel_install_runtimedir}/$<TARGET_FILE_NAME:vantrel::openvr>)
    set(vantrel_openvr_linked ${vantrel_openvr_loaded})
    if(WIN32)
        set(vantrel_openvr_linked
            ${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:vantrel::openvr>)
    endif()
else()
    set(vantrel_openvr_target "")
    set(vantrel_openvr_linked "")
    set(vantrel_openvr_loaded "")
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vantrelConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/vantrelConfig.cmake.configured
    INSTALL_DESTINATION ${vantrel_package_dir})
# The OpenVR file names are known only when the build is generated.
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/vantrelConfig.cmake
     INPUT ${CMAKE_CURRENT_BINARY_DIR}/vantrelConfig.cmake.configured)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vantrelConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(EXPORT vantrelTargets NAMESPACE vantrel:: DESTINATION ${vantrel_package_dir}
        COMPONENT dev)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vantrelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vantrelConfigVersion.cmake
        DESTINATION ${vantrel_package_dir} COMPONENT dev)

set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_CONTACT "${VANTREL_PACKAGE_MAINTAINER}")
# One line of a .deb's description per line here, the first its synopsis. No package-wide
# summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY) is set: CPack would put it ahead of both .debs'.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "button-test tool, command-line client and substitute driver of Vantrel\n"
    "vantrel-button-test sends one synthetic trigger to the Vantrel driver per\n"
    "press and shows the driver's and SteamVR's state; vantrelctl reaches every\n"
    "route of the driver's control server from the command line;\n"
    "vantrel-driver-sim stands in for the driver, so that both run without SteamVR.")
# Shipped programs carry no symbol tables; the build folder keeps the unstripped ones.
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENT_PROGRAMS_DISPLAY_NAME "Programs")
set(CPACK_COMPONENT_DEV_DISPLAY_NAME "Client libraries for development")
set(CPACK_COMPONENT_DEV_DEPENDS programs)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # vantrel-windows-x64.zip with the programs at its root. A Visual Studio consumer cannot link
    # libraries that mingw-w64 built, so the libraries reach Windows developers through
    # `cmake --install` of their own build, not through the zip.
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL programs)
    set(CPACK_ARCHIVE_PROGRAMS_FILE_NAME vantrel-windows-x64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR TGZ)
    # The .deb's dependencies come from the libraries its programs link (dpkg-shlibdeps, in
    # Debian's dpkg-dev); without it a .deb would claim none, so none is made.
    find_program(VANTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(VANTREL_DPKG_SHLIBDEPS)
        list(PREPEND CPACK_GENERATOR DEB)
    else()
        message(STATUS "cpack makes no .deb: dpkg-shlibdeps is missing (Debian: dpkg-dev)")
    endif()
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Two .debs: vantrel (the programs) and vantrel-dev (the client libraries), which needs the
    # programs' package of its very version (the OpenVR runtime library that vantrel::input
    # links comes with it) and the JSON headers that the public headers include. The .tar.gz
    # carries both.
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vantrel)
    set(CPACK_DEBIAN_DEV_PACKAGE_NAME vantrel-dev)
    set(vantrel_deb_version ${PROJECT_VERSION})
    if(CPACK_DEBIAN_PACKAGE_RELEASE)
        string(APPEND vantrel_deb_version "-${CPACK_DEBIAN_PACKAGE_RELEASE}")
    endif()
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
        "vantrel (= ${vantrel_deb_version}), nlohmann-json3-dev (>= 3.11)")
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
    string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
        "client libraries of Vantrel's driver control, VR input and logging\n"
        "Static libraries, headers (<vantrel/...>) and the CMake package vantrel\n"
        "(find_package(vantrel CONFIG)): the driver control client, the VR input\n"
        "layer with its level-meter worker, the logger and the add-on's configuration\n"
        "record.")
endif()

include(CPack)
