# Installation rules: the programs, the desktop entry and icon, and with
# ORVA_BUILD_MAN the manual pages. The Debian packaging (debian/) builds on
# them; the deployment settings file is installed by the packaging alone, as a
# configuration file, because an install rule would overwrite an
# administrator's settings on every reinstall.
include(GNUInstallDirs)

option(ORVA_BUILD_MAN "Generate the manual pages" OFF)

install(TARGETS orva-install RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET orva-installer)
  install(TARGETS orva-installer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orva-installer.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orva-installer.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

if(ORVA_BUILD_MAN)
  # orva-install(1) and orva-installer(1) come from each program's own
  # command-line declaration and the prose in packaging/man.
  string(TIMESTAMP orva_man_date "%B %Y" UTC)
  set(pages ${PROJECT_BINARY_DIR}/man/orva-install.1)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/man/orva-install.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND orva-install-manual ${PROJECT_SOURCE_DIR}/packaging/man/orva-install.roff
            ${PROJECT_BINARY_DIR}/man/orva-install.1 "${orva_man_date}"
    DEPENDS orva-install-manual ${PROJECT_SOURCE_DIR}/packaging/man/orva-install.roff
    COMMENT "Manual page orva-install(1)"
    VERBATIM)
  # orva-deployment.ini(5) from the table of deployment keys and its prose.
  set(page5 ${PROJECT_BINARY_DIR}/man/orva-deployment.ini.5)
  add_custom_command(
    OUTPUT ${page5}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND orva-deployment-manual ${PROJECT_SOURCE_DIR}/packaging/man/orva-deployment.ini.roff
            ${page5} "${orva_man_date}"
    DEPENDS orva-deployment-manual ${PROJECT_SOURCE_DIR}/packaging/man/orva-deployment.ini.roff
    COMMENT "Manual page orva-deployment.ini(5)"
    VERBATIM)
  if(TARGET orva-installer)
    set(page ${PROJECT_BINARY_DIR}/man/orva-installer.1)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND orva-installer-manual ${PROJECT_SOURCE_DIR}/packaging/man/orva-installer.roff
              ${page} "${orva_man_date}"
      DEPENDS orva-installer-manual ${PROJECT_SOURCE_DIR}/packaging/man/orva-installer.roff
      COMMENT "Manual page orva-installer(1)"
      VERBATIM)
    list(APPEND pages ${page})
  endif()
  add_custom_target(man ALL DEPENDS ${pages} ${page5})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${page5} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
endif()

# JSON Schemas of what orva-install writes for machines: the run report,
# `plan --json` and `list --json`.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/schema/run-report.schema.json
              ${PROJECT_SOURCE_DIR}/packaging/schema/plan.schema.json
              ${PROJECT_SOURCE_DIR}/packaging/schema/list.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/orva-install)
