# Installs the program as a desktop application and packages it as a Debian package.
#
# Every install rule of the system belongs to the component "kov", and the package holds that
# component only, so whatever a dependency's CMake code installs stays out of it. (JUCE's
# CMake declares install rules for interface targets only, which install no file; so
# `cmake --install build --prefix /usr`, DESTDIR honoured, installs the same files.)

include(GNUInstallDirs)

set(KOV_INSTALL_COMPONENT kov)

# The package installs under /usr; the program names its installed documentation (--help, the
# About box).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(KOV_DOC_SUBDIR ${CMAKE_INSTALL_DATADIR}/doc/kov)
target_compile_definitions(kov_core PUBLIC
    KOV_DOC_DIR="${CPACK_PACKAGING_INSTALL_PREFIX}/${KOV_DOC_SUBDIR}")

# The program links no shared library of the build, so it has no RPATH to strip when installed.
# Users type `kov`; `KOV`, the program's own name, stays as a link to it.
install(TARGETS KOV RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${KOV_INSTALL_COMPONENT})
install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(RENAME \"\${bin}/KOV\" \"\${bin}/kov\")
    file(CREATE_LINK kov \"\${bin}/KOV\" SYMBOLIC)
    message(STATUS \"Installing: \${bin}/kov, with the link \${bin}/KOV\")"
    COMPONENT ${KOV_INSTALL_COMPONENT})

# The manual page, with the project's version, compressed as Debian installs them.
configure_file(docs/kov.1.in ${CMAKE_BINARY_DIR}/kov.1 @ONLY)
set(KOV_MAN_PAGE ${CMAKE_BINARY_DIR}/kov.1.gz)
add_custom_command(OUTPUT ${KOV_MAN_PAGE}
    COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/kov.1 > ${KOV_MAN_PAGE}
    DEPENDS ${CMAKE_BINARY_DIR}/kov.1 VERBATIM)
add_custom_target(kov_man_page ALL DEPENDS ${KOV_MAN_PAGE})
install(FILES ${KOV_MAN_PAGE}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${KOV_INSTALL_COMPONENT})

# The README with the pictures it shows, in the folders it names them from.
install(FILES README.md DESTINATION ${KOV_DOC_SUBDIR} COMPONENT ${KOV_INSTALL_COMPONENT})
install(FILES docs/screenshot.png docs/external-controller.png docs/monitor.png
    DESTINATION ${KOV_DOC_SUBDIR}/docs COMPONENT ${KOV_INSTALL_COMPONENT})
install(FILES resources/kov.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${KOV_INSTALL_COMPONENT})
foreach(size 48 256)
    install(FILES resources/icon_${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME kov.png COMPONENT ${KOV_INSTALL_COMPONENT})
endforeach()
install(FILES LICENSE
    DESTINATION ${KOV_DOC_SUBDIR} RENAME copyright
    COMPONENT ${KOV_INSTALL_COMPONENT})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kov)
set(KOV_PACKAGE_MAINTAINER "KOV maintainers <maintainers@kov.example>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")
set(CPACK_PACKAGE_CONTACT "${KOV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "button/LED matrix control surface emulation for MIDI step sequencers")
# One paragraph, its lines kept short as the Debian control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "KOV shows a 16 x 16 (or 16 x 8) matrix of lit buttons with two extra columns,\n"
    "an extra row and a Shift button, as a stand-in for a hardware control surface.\n"
    "A step sequencer sets its LEDs (off, green, red, yellow) with MIDI messages\n"
    "and receives every press and release of a button. The messages travel over\n"
    "ALSA MIDI ports, as OSC datagrams over UDP, or both, and the matrix can be\n"
    "mirrored onto up to four Launchpad devices.")
set(CPACK_STRIP_FILES ON)  # the build keeps debug information (RelWithDebInfo)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${KOV_INSTALL_COMPONENT})
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The GUI loads the X libraries at run time (dlopen), out of sight of the library dependencies
# computed from the binary (which find X11, linked for the program's own X connection): Xext
# it cannot start without, the others add cursors, screen geometry and rendering when present.
#
# The web surface's server library loads its libuv event loop as a plugin at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxext6, libwebsockets-evlib-uv")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1")

include(CPack)
