# Installation rules: the programs, the desktop entry and icon, and with
# ORVA_BUILD_MAN the manual pages. The Debian packaging (debian/) builds on
# them; the deployment settings file is installed by the packaging alone, as a
# configuration file, because an install rule would overwrite an
# administrator's settings on every reinstall.
include(GNUInstallDirs)

option(ORVA_BUILD_MAN "Generate the manual pages with help2man" OFF)

install(TARGETS orva-install RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(orva_man_programs orva-install)
if(TARGET orva-installer)
  install(TARGETS orva-installer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orva-installer.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orva-installer.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  list(APPEND orva_man_programs orva-installer)
endif()

if(ORVA_BUILD_MAN)
  find_program(HELP2MAN help2man REQUIRED)
  set(orva-install_summary "install and update ORVA modules from a mirror, unattended")
  set(orva-installer_summary "setup wizard that installs and updates ORVA modules")
  set(pages)
  foreach(program IN LISTS orva_man_programs)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    set(include ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${PROJECT_SOURCE_DIR}/packaging/man/make-man $<TARGET_FILE:${program}> ${include}
              ${page} "${${program}_summary}"
      DEPENDS ${program} ${include} ${PROJECT_SOURCE_DIR}/packaging/man/make-man
      COMMENT "Manual page ${program}(1)"
      VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(man ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# JSON Schemas of what orva-install writes for machines: the run report,
# `plan --json` and `list --json`.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/schema/run-report.schema.json
              ${PROJECT_SOURCE_DIR}/packaging/schema/plan.schema.json
              ${PROJECT_SOURCE_DIR}/packaging/schema/list.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/orva-install)
