# Debian packages from the install components of packaging/CMakeLists.txt: `cpack -G DEB` in the
# build folder writes one .deb per component (installed below /usr):
#
#   libzavrel1     the device link library (libzavrel.so.1, with a shlibs file for packages that
#                  link it)
#   libzavrel-dev  the header, the link-time name libzavrel.so and zavrel.pc; depends on libzavrel1
#   brennik        the collector, its help, menu entry, systemd unit and service account; depends on
#                  libzavrel1
#   korvana        the archive viewer
#   zavrel-sim     the instrument simulator (no hardware needed; for trials and tests)
#
# Dependencies on Debian's libraries come from dpkg-shlibdeps (package dpkg-dev); the Qt plugins
# the windows load at run time (platform, SQLite for the help) are named by hand.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brennik-suite)
set(CPACK_PACKAGE_VERSION 1.32.0)
set(CPACK_PACKAGE_VENDOR "Brennik data acquisition")
set(PACKAGE_MAINTAINER "Brennik maintainers <brennik@localhost>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installs with DESTDIR and the prefix /usr, so that the files written at install time (the unit's
# ExecStart, zavrel.pc) name /usr and not CPack's staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL zavrel_runtime zavrel_dev brennik korvana simulator)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs' own libzavrel.so.1 is found in the build tree; the packages name libzavrel1 by
# their component dependency below.
get_target_property(zavrel_dir zavrel BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${zavrel_dir})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENT_ZAVREL_RUNTIME_DESCRIPTION
    "device link library for measuring instruments on serial lines
libzavrel owns the serial ports (COM1..COM256 through a ports directory of
links), speaks the instruments' ASCII protocol with its decimal CRC-16/MODBUS
checksum, knows 32 instrument types, reads channels and searches ports and
devices. C API.")
set(CPACK_DEBIAN_ZAVREL_RUNTIME_PACKAGE_NAME libzavrel1)
set(CPACK_DEBIAN_ZAVREL_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_ZAVREL_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_COMPONENT_ZAVREL_DEV_DESCRIPTION
    "device link library for measuring instruments - development files
The C header zavrel.h, the link-time library name and the pkg-config file
zavrel.pc of libzavrel.")
set(CPACK_COMPONENT_ZAVREL_DEV_DEPENDS zavrel_runtime)
set(CPACK_DEBIAN_ZAVREL_DEV_PACKAGE_NAME libzavrel-dev)
set(CPACK_DEBIAN_ZAVREL_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_ZAVREL_DEV_PACKAGE_SHLIBDEPS OFF)

set(CPACK_COMPONENT_BRENNIK_DESCRIPTION
    "collector of instrument measurements into a MySQL/MariaDB archive
Brennik keeps the network configuration (computer, COM ports, devices,
channels) in project files, checks connections, searches ports and devices and
polls every checked channel at its period into the archive. A Qt desktop
program that also collects without a display (brennik@.service).")
set(CPACK_COMPONENT_BRENNIK_DEPENDS zavrel_runtime)
set(CPACK_DEBIAN_BRENNIK_PACKAGE_NAME brennik)
set(CPACK_DEBIAN_BRENNIK_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_BRENNIK_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_BRENNIK_PACKAGE_SUGGESTS "mariadb-server, korvana, zavrel-sim")
set(CPACK_DEBIAN_BRENNIK_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)

set(CPACK_COMPONENT_KORVANA_DESCRIPTION
    "viewer of the Brennik measurement archive
Korvana shows the archived network tree and one window per channel with its
summary, measurement table and chart; filter, search, periodic refresh,
printing and export to .xls workbooks.")
set(CPACK_DEBIAN_KORVANA_PACKAGE_NAME korvana)
set(CPACK_DEBIAN_KORVANA_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_KORVANA_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_KORVANA_PACKAGE_SUGGESTS "brennik")

set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION
    "simulator of the instruments libzavrel speaks to
zavrel-sim plays lines of instruments on pseudo-terminals and links them into
the ports directory as COMn, for trying the collector without hardware.")
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME zavrel-sim)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION electronics)

include(CPack)
