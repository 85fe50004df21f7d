# Installation rules and the Debian package.
#
#   cmake --install BUILD [--prefix DIR]      both programs, the desktop entry,
#                                             the icon and the example settings
#   cpack -G DEB                              (in BUILD) the Debian package
#
# Configure the build that makes the package with -DCMAKE_INSTALL_PREFIX=/usr:
# the package installs under that prefix, and with /usr the example settings
# file lands in /etc/orva-installer, beside the file the programs read.
include(GNUInstallDirs)

install(TARGETS orva-install RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET orva-installer)
  install(TARGETS orva-installer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orva-installer.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orva-installer.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# The example holds the login fields: readable and writable by its owner only.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/deployment.ini.example
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/orva-installer
        PERMISSIONS OWNER_READ OWNER_WRITE)

set(CPACK_PACKAGE_NAME "orva-installer")
set(CPACK_PACKAGE_VENDOR "ORVA")
set(CPACK_PACKAGE_CONTACT "ORVA support <support@orva.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Installs and updates the modules of ORVA from a mirror")
set(CPACK_PACKAGE_DESCRIPTION "orva-installer is the setup wizard; orva-install installs \
unattended, lists a mirror's modules and checks catalogues.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The database check loads the FreeTDS ODBC driver.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc")
if(CMAKE_INSTALL_FULL_SYSCONFDIR STREQUAL "/etc")
  # Files under /etc are the administrator's: upgrades keep their changes.
  file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles
       "/etc/orva-installer/deployment.ini.example\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
endif()
include(CPack)
