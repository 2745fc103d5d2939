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
target_compile_definitions(kov_app PUBLIC
    KOV_DOC_DIR="${CPACK_PACKAGING_INSTALL_PREFIX}/${KOV_DOC_SUBDIR}")

# The program links no shared library of the build, so it has no RPATH to strip when installed.
# Users type `kov`; `KOV`, the program's own name, stays as a link to it.
install(TARGETS KOV RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${KOV_INSTALL_COMPONENT})
install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(RENAME \"\${bin}/KOV\" \"\${bin}/kov\")
    file(CREATE_LINK kov \"\${bin}/KOV\" SYMBOLIC)
    # A stripped install (the package's) drops the compilers' notes too, as Debian strips.
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
            --remove-section=.note \"\${bin}/kov\" COMMAND_ERROR_IS_FATAL ANY)
    endif()
    message(STATUS \"Installing: \${bin}/kov, with the link \${bin}/KOV\")"
    COMPONENT ${KOV_INSTALL_COMPONENT})

# The desktop entry, the AppStream listing and the icon share the application's id, in reverse-DNS
# form. The project has no domain of its own: "example" is a top-level domain reserved so that no
# one owns it, as for the maintainer's address.
set(KOV_APP_ID example.kov.kov)
# Where the README is published on the web, with its pictures at the paths it names them by;
# software centres show the README's pictures as screenshots from there. AppStream takes web
# addresses only, and the project has no site yet: empty lists no screenshot rather than an
# address that shows nothing.
set(KOV_SCREENSHOTS_URL "" CACHE STRING
    "Web address of the README, its pictures beside it, for the software centres' screenshots")

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# What the build makes from the sources for the package: files that Debian installs compressed
# (gzip -n: no name or time stamp, so the same sources give the same bytes), the metainfo
# file, the icons.
set(KOV_GENERATED ${CMAKE_BINARY_DIR}/packaging)
function(kov_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9 -n -c ${source} > ${output}
        DEPENDS ${source} VERBATIM)
endfunction()

configure_file(docs/kov.1.in ${KOV_GENERATED}/kov.1 @ONLY)
kov_gzip(${KOV_GENERATED}/kov.1 ${KOV_GENERATED}/kov.1.gz)
# A native package (no Debian revision in its version) has its changelog as changelog.gz.
kov_gzip(${CMAKE_SOURCE_DIR}/docs/changelog ${KOV_GENERATED}/changelog.gz)

set(KOV_METAINFO ${KOV_GENERATED}/${KOV_APP_ID}.metainfo.xml)
add_custom_command(OUTPUT ${KOV_METAINFO}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/resources/make_metainfo.py
        ${CMAKE_SOURCE_DIR}/resources/${KOV_APP_ID}.metainfo.xml.in ${KOV_METAINFO}
        --changelog ${CMAKE_SOURCE_DIR}/docs/changelog --readme ${CMAKE_SOURCE_DIR}/README.md
        --version ${PROJECT_VERSION} --screenshots-url "${KOV_SCREENSHOTS_URL}"
    DEPENDS resources/make_metainfo.py resources/${KOV_APP_ID}.metainfo.xml.in docs/changelog
        README.md
    VERBATIM)

# The sizes that desktops and software centres ask the hicolor theme for.
set(KOV_ICON_SIZES 48 64 128 256 512)
set(KOV_ICONS)
foreach(size IN LISTS KOV_ICON_SIZES)
    list(APPEND KOV_ICONS ${KOV_GENERATED}/icon_${size}.png)
endforeach()
add_custom_command(OUTPUT ${KOV_ICONS}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/resources/make_icon.py ${KOV_GENERATED}
        ${KOV_ICON_SIZES}
    DEPENDS resources/make_icon.py resources/make_led_strip.py VERBATIM)

add_custom_target(kov_package_files ALL DEPENDS
    ${KOV_GENERATED}/kov.1.gz ${KOV_GENERATED}/changelog.gz ${KOV_METAINFO} ${KOV_ICONS})

# The manual page covers both names of the program.
install(FILES ${KOV_GENERATED}/kov.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${KOV_INSTALL_COMPONENT})
install(CODE "
    file(CREATE_LINK kov.1.gz
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/KOV.1.gz\" SYMBOLIC)"
    COMPONENT ${KOV_INSTALL_COMPONENT})

# The README with the pictures it shows, in the folders it names them from; the changelog and
# the copyright in Debian's machine-readable format, which points at the licence's text in
# /usr/share/common-licenses.
install(FILES README.md ${KOV_GENERATED}/changelog.gz docs/copyright
    DESTINATION ${KOV_DOC_SUBDIR} COMPONENT ${KOV_INSTALL_COMPONENT})
install(FILES docs/screenshot.png docs/external-controller.png docs/monitor.png
    DESTINATION ${KOV_DOC_SUBDIR}/docs COMPONENT ${KOV_INSTALL_COMPONENT})

install(FILES resources/${KOV_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${KOV_INSTALL_COMPONENT})
install(FILES ${KOV_METAINFO}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT ${KOV_INSTALL_COMPONENT})
foreach(size IN LISTS KOV_ICON_SIZES)
    install(FILES ${KOV_GENERATED}/icon_${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${KOV_APP_ID}.png COMPONENT ${KOV_INSTALL_COMPONENT})
endforeach()

# systemd user units (`systemctl --user`): files of resources/ named as they are installed, e.g.
# resources/NAME.service. The package tests expect each unit file of resources/ in this list.
set(KOV_SYSTEMD_USER_UNITS resources/kov.service)
if(KOV_SYSTEMD_USER_UNITS)
    install(FILES ${KOV_SYSTEMD_USER_UNITS}
        DESTINATION lib/systemd/user COMPONENT ${KOV_INSTALL_COMPONENT})
endif()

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
