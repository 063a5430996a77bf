# Debian packages made by CPack from the install rules (scripts/package): korav-station (the
# plug-in, korav-host, korav-sql, the settings, docs and manual pages), korav-sim (the simulators
# and the fake OPC library) and, once it is built, korav-supervisor (the service). Their runtime
# dependencies come from dpkg-shlibdeps; nothing Debian ships is bundled.
set(KORAV_MAINTAINER "Korav station team <estacao@korav.example>")

# Manual pages are written in roff under docs/man and installed compressed.
set(korav_man_pages)
function(korav_man component page)
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(out ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${page} > ${out}
    DEPENDS ${page} VERBATIM)
  set_property(GLOBAL APPEND PROPERTY KORAV_MAN_PAGES ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# Each package's /usr/share/doc: the copyright and a changelog naming the commit it was built from.
execute_process(COMMAND git log -1 --format=%aD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE korav_commit_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git rev-parse --short=12 HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE korav_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT korav_commit_date)
  string(TIMESTAMP korav_commit_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(korav_commit "unknown")
endif()
set(KORAV_DEB_RELEASE 1)
function(korav_package_doc component package)
  set(PACKAGE ${package})
  set(VERSION ${KORAV_VERSION}-${KORAV_DEB_RELEASE})
  set(COMMIT ${korav_commit})
  set(MAINTAINER ${KORAV_MAINTAINER})
  set(DATE ${korav_commit_date})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
                 ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian @ONLY)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian > ${gz}
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian VERBATIM)
  set_property(GLOBAL APPEND PROPERTY KORAV_MAN_PAGES ${gz})
  install(FILES ${gz} ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

# --- korav-station -------------------------------------------------------------------------------
korav_man(station ${PROJECT_SOURCE_DIR}/docs/man/korav-host.1)
korav_man(station ${PROJECT_SOURCE_DIR}/docs/man/korav-sql.1)
korav_man(station ${PROJECT_SOURCE_DIR}/docs/man/korav.ini.5)
korav_package_doc(station korav-station)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/korav.ini DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/korav
        COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/station/logrotate DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d
        RENAME korav COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korav-station COMPONENT station)
file(GLOB korav_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${korav_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korav-station COMPONENT station)
# Where plant IT puts the PLC's own OPC client library (WTClient.DLL).
install(DIRECTORY DESTINATION ${KORAV_INSTALL_PLUGINDIR}/opc COMPONENT station)

# --- korav-sim -----------------------------------------------------------------------------------
korav_man(sim ${PROJECT_SOURCE_DIR}/docs/man/korav-sim.1)
korav_package_doc(sim korav-sim)

# --- korav-supervisor, once it is built ----------------------------------------------------------
if(TARGET korav-supervisor)
  include(${PROJECT_SOURCE_DIR}/cmake/packaging-supervisor.cmake)
endif()

get_property(korav_generated GLOBAL PROPERTY KORAV_MAN_PAGES)
add_custom_target(korav_package_files ALL DEPENDS ${korav_generated})
# What the packages hold: scripts/package builds this, and cpack installs it without building
# everything else first (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY).
add_custom_target(korav_packaged DEPENDS korav-host korav_station korav-sql korav-sim
                  korav_wtclient_fake korav_package_files)
if(TARGET korav-supervisor)
  add_dependencies(korav_packaged korav-supervisor)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korav)
set(CPACK_PACKAGE_VENDOR Korav)
set(CPACK_PACKAGE_CONTACT ${KORAV_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${KORAV_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORAV_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps must not look for the plug-in's own folder in the system.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_STATION_PACKAGE_NAME korav-station)
set(CPACK_DEBIAN_STATION_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_STATION_PACKAGE_SUGGESTS "odbc-postgresql, cups")
set(CPACK_COMPONENT_STATION_DESCRIPTION "Korav automated production station
The station of a packing line of the Korav meat-plant ERP: the plug-in
library the ERP's desktop program loads (libkorav_station.so), korav-host,
which opens it on the ERP database, and korav-sql, a console for the ERP's
database. Each box arriving on the conveyor is validated against the plant's
production orders, booked in the ERP database, labelled and listed on screen.")
configure_file(${PROJECT_SOURCE_DIR}/packaging/station/postinst ${CMAKE_BINARY_DIR}/packaging/station/postinst COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/station/postrm ${CMAKE_BINARY_DIR}/packaging/station/postrm COPYONLY)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/station/conffiles
  "${CMAKE_INSTALL_FULL_SYSCONFDIR}/korav/korav.ini\n${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d/korav\n")
set(CPACK_DEBIAN_STATION_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/packaging/station/postinst ${CMAKE_BINARY_DIR}/packaging/station/postrm
  ${CMAKE_BINARY_DIR}/packaging/station/conffiles)

set(CPACK_DEBIAN_SIM_PACKAGE_NAME korav-sim)
set(CPACK_COMPONENT_SIM_DESCRIPTION "Korav peer simulators, for commissioning and tests
The world outside a Korav station's PC, simulated: the Torfresma and Aplipack
conveyor systems, scales and pre-label readers on pseudo-terminals, a label
printer port, and a fake OPC client library that plays the Asuan PLC. For
commissioning and tests only; not for a production line.")

set(CPACK_COMPONENTS_ALL station sim)
if(TARGET korav-supervisor)
  list(APPEND CPACK_COMPONENTS_ALL supervisor)
endif()
include(CPack)
