# `cmake --build build --target package`: one Debian package holding what `cmake --install` installs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn-helper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vorn developers <dev@vorn.ai>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Privileged helper of the Vorn maintenance application, and fanprobe")
set(CPACK_PACKAGE_DESCRIPTION
    "ai.vorn.helper serves the Vorn application on the system bus: maintenance tools, quarantine of an uninstalled application's leftovers, and approvals of cleaning plans. fanprobe prints the fan count and top fan speed read from the System Management Controller.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# Run-time libraries from what the binaries link (libsystemd, libplist, ICU, libuuid), plus the bus.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dbus, polkitd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/debian/postinst
    ${PROJECT_SOURCE_DIR}/dist/debian/prerm
    ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
