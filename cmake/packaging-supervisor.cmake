# korav-supervisor: the program, its systemd service running it as its own system user, and its
# settings (/etc/korav/supervisor.ini, a conffile). Included by packaging.cmake once the
# supervisor is built.
install(TARGETS korav-supervisor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT supervisor)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/supervisor/supervisor.ini
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/korav COMPONENT supervisor)
# Debian 12 keeps the units of packages in /lib/systemd/system.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/supervisor/korav-supervisor.service
        DESTINATION /lib/systemd/system COMPONENT supervisor)
korav_man(supervisor ${PROJECT_SOURCE_DIR}/docs/man/korav-supervisor.8)
korav_package_doc(supervisor korav-supervisor)

set(CPACK_DEBIAN_SUPERVISOR_PACKAGE_NAME korav-supervisor)
# Chart.js as Debian ships it: the page's charts are served from its installed file.
set(CPACK_DEBIAN_SUPERVISOR_PACKAGE_DEPENDS "adduser, libjs-chart.js")
set(CPACK_DEBIAN_SUPERVISOR_PACKAGE_SUGGESTS "odbc-postgresql")
set(CPACK_COMPONENT_SUPERVISOR_DESCRIPTION "Korav supervisor: the plant's lines at a glance
A small web server beside the Korav ERP database, run as a systemd service:
every line's state and the day's boxes, errors and lots for the plant's
supervisors and IT, on a web page and a JSON API. It reads the ERP's tables
through a session of its own and never writes them.")
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/supervisor/${script}
                 ${CMAKE_BINARY_DIR}/packaging/supervisor/${script} COPYONLY)
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/packaging/supervisor/conffiles
  "${CMAKE_INSTALL_FULL_SYSCONFDIR}/korav/supervisor.ini\n")
set(CPACK_DEBIAN_SUPERVISOR_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/packaging/supervisor/postinst ${CMAKE_BINARY_DIR}/packaging/supervisor/prerm
  ${CMAKE_BINARY_DIR}/packaging/supervisor/postrm ${CMAKE_BINARY_DIR}/packaging/supervisor/conffiles)
