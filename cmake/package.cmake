# `cmake --build build --target package`: one Debian package holding what `cmake --install` installs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn-helper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "Vorn developers <dev@vorn.ai>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "privileged helper of the Vorn maintenance application")
# The extended description; CPack puts the summary above it and indents it. It wraps nothing, so
# every line here stays within 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The Vorn desktop application cleans the system and uninstalls applications.
Whatever needs root it asks of ai.vorn.helper, a small daemon that the D-Bus
system bus starts on demand, confined by its systemd unit. The daemon runs
three maintenance tools, moves an uninstalled application's leftovers under
/Library into a quarantine instead of deleting them, lists, restores and
deletes such quarantines, and records short-lived approvals of cleaning
plans. It serves only callers inside the Vorn application's bundle.

The package also holds vornctl, which calls the daemon the way the
application does, and fanprobe, which prints the fan count and the top fan
speed read from the System Management Controller of Apple hardware.")
set(CPACK_STRIP_FILES ON)
# A Debian package lives under /usr whatever prefix the build tree was configured with. Installing
# through DESTDIR keeps the prefix the files see at install time (the daemon's path written into
# the activation file and the unit) equal to the one they land under, and absolute destinations
# (the systemd unit directory) inside the package.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time libraries from what the binaries link (libsystemd, libplist, ICU, libuuid, Boost.JSON),
# plus the bus.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dbus, polkitd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/debian/postinst
    ${PROJECT_SOURCE_DIR}/dist/debian/prerm
    ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
