# What `cmake --install` and the Debian packages put where. The engine library
# is a module that hosts load by ProgID through the registry file, never link:
# it lives in a folder of its own under the library folder. The platform
# library is linked by programs and hosts, so it carries a soname; the client
# control is kqclient's alone and lives in the private folder too. A host
# builds against the platform's Variant, dispatch, class-registry, status,
# notifier, DDE-client and object-context headers and the server class's
# identity, found by find_package(KqServer) or pkg-config (kqserver).
#
# Four install components, one Debian package each, so that a headless host
# needs no Qt: platform (libkqplatform1), engine (kqserver: the engine, kqrun,
# the configuration folder), dev (kqserver-dev: headers, pkg-config and CMake
# files, the host's documentation) and client (kqclient).
include(CMakePackageConfigHelpers)

set(KQ_INSTALL_ENGINEDIR ${CMAKE_INSTALL_LIBDIR}/kqserver)
set(KQ_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kqserver)
set(KQ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KqServer)
set(KQ_INSTALL_MAN1DIR ${CMAKE_INSTALL_MANDIR}/man1)
set(KQ_PACKAGES platform:libkqplatform${PROJECT_VERSION_MAJOR} engine:kqserver dev:kqserver-dev client:kqclient)

set_target_properties(kqplatform bremox PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

install(TARGETS kqplatform EXPORT KqServerTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT platform NAMELINK_COMPONENT dev)
install(TARGETS kqserver_library LIBRARY DESTINATION ${KQ_INSTALL_ENGINEDIR} COMPONENT engine)
install(TARGETS kqrun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT engine)

# The control and its deployment module (loaded from beside it) are private
# to kqclient, which finds them through its run path.
install(TARGETS bremox LIBRARY DESTINATION ${KQ_INSTALL_ENGINEDIR} COMPONENT client NAMELINK_SKIP)
install(TARGETS bremox_deploy_module LIBRARY DESTINATION ${KQ_INSTALL_ENGINEDIR} COMPONENT client)
file(RELATIVE_PATH KQ_BIN_TO_ENGINEDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${KQ_INSTALL_ENGINEDIR})
set_target_properties(kqclient PROPERTIES INSTALL_RPATH "\$ORIGIN/${KQ_BIN_TO_ENGINEDIR}")
install(TARGETS kqclient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)

# A host's headers, under the project's own folder of the include folder
# (#include <kqserver/platform/variant.h>), their includes of one another
# rewritten to that form.
set(KQ_INSTALLED_HEADERS
    platform/class_registry.h platform/dde_client.h platform/dispatch.h platform/hresult.h
    platform/notifier.h platform/object_context.h platform/unknown.h platform/utf8.h
    platform/variant.h server/com/server_class.h)
set(KQ_INSTALLED_HEADER_FILES)
string(JOIN "," kq_installed_list ${KQ_INSTALLED_HEADERS})
foreach(header IN LISTS KQ_INSTALLED_HEADERS)
  if(header STREQUAL "server/com/server_class.h")
    set(source ${PROJECT_BINARY_DIR}/server/generated/${header})
  else()
    set(source ${PROJECT_SOURCE_DIR}/${header})
  endif()
  set(copy ${PROJECT_BINARY_DIR}/include/kqserver/${header})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${copy} -DINSTALLED=${kq_installed_list}
            -P ${PROJECT_SOURCE_DIR}/cmake/installed_header.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/installed_header.cmake VERBATIM)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${copy} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kqserver/${folder} COMPONENT dev)
  list(APPEND KQ_INSTALLED_HEADER_FILES ${copy})
endforeach()
add_custom_target(kq_installed_headers ALL DEPENDS ${KQ_INSTALLED_HEADER_FILES})

# The engine's interface with the engine; the client control's with the
# client, which a host without Qt never has.
install(FILES ${PROJECT_SOURCE_DIR}/interfaces/kqserver.json
        DESTINATION ${KQ_INSTALL_DATADIR}/interfaces COMPONENT engine)
install(FILES ${PROJECT_SOURCE_DIR}/interfaces/bremox.json
        DESTINATION ${KQ_INSTALL_DATADIR}/interfaces COMPONENT client)
install(FILES ${PROJECT_BINARY_DIR}/examples/example.kqa DESTINATION ${KQ_INSTALL_DATADIR}/examples
        COMPONENT engine)
install(FILES ${PROJECT_SOURCE_DIR}/tools/kqclient/kqclient.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/tools/kqclient/kqserver-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kqserver.xml COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/tools/kqclient/kqclient.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)

# The configuration folder (/etc/kqserver for the package): the registry file
# that registers the installed engine for every user, and the settings files,
# commented out. Its place follows the prefix given at install time.
file(READ ${PROJECT_SOURCE_DIR}/interfaces/kqserver.json KQ_INTERFACE_JSON)
foreach(field progId clsid threadingModel)
  string(JSON KQ_SERVER_${field} GET "${KQ_INTERFACE_JSON}" ${field})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/install_config.cmake.in
               ${PROJECT_BINARY_DIR}/install_config.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/install_config.cmake COMPONENT engine)

# find_package(KqServer): the imported target KqServer::kqplatform, and where
# the engine library and the interface files are.
install(EXPORT KqServerTargets NAMESPACE KqServer:: DESTINATION ${KQ_INSTALL_CMAKEDIR}
        COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KqServerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KqServerConfig.cmake
  INSTALL_DESTINATION ${KQ_INSTALL_CMAKEDIR}
  PATH_VARS KQ_INSTALL_ENGINEDIR KQ_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KqServerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KqServerConfig.cmake
              ${PROJECT_BINARY_DIR}/KqServerConfigVersion.cmake
        DESTINATION ${KQ_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config's file is written at install time, with the prefix given then, so
# its folders are plain absolute paths (which pkg-config leaves out of the
# flags when they are the system's own).
configure_file(${PROJECT_SOURCE_DIR}/cmake/install_pc.cmake.in ${PROJECT_BINARY_DIR}/install_pc.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/install_pc.cmake COMPONENT dev)

# Documentation: the manual pages of the two programs; for host developers
# the host guide and the members of the interface, generated from the same
# description as the engine's member table; each package's copyright and
# changelog, and the engine package's README.
include(${PROJECT_SOURCE_DIR}/cmake/interface_reference.cmake)
kq_write_interface_reference("${KQ_INTERFACE_JSON}" ${PROJECT_BINARY_DIR}/doc/interface-members.md)
set(KQ_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog.gz)
set(KQ_COMPRESSED_DOCS ${KQ_CHANGELOG})
add_custom_command(OUTPUT ${KQ_CHANGELOG}
  COMMAND gzip -n -9 -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${KQ_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
foreach(page kqrun kqclient)
  set(compressed ${PROJECT_BINARY_DIR}/doc/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -n -9 -c ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
  list(APPEND KQ_COMPRESSED_DOCS ${compressed})
endforeach()
# The host's documents exceed 4 KB, so they are installed compressed, as
# Debian's policy asks of documentation.
set(KQ_HOST_DOCS)
foreach(doc ${PROJECT_SOURCE_DIR}/docs/host-guide.md ${PROJECT_BINARY_DIR}/doc/interface-members.md)
  get_filename_component(name ${doc} NAME)
  set(compressed ${PROJECT_BINARY_DIR}/doc/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -n -9 -c ${doc} > ${compressed}
    DEPENDS ${doc})
  list(APPEND KQ_COMPRESSED_DOCS ${compressed})
  list(APPEND KQ_HOST_DOCS ${compressed})
endforeach()
add_custom_target(kq_compressed_docs ALL DEPENDS ${KQ_COMPRESSED_DOCS})
install(FILES ${PROJECT_BINARY_DIR}/doc/kqrun.1.gz DESTINATION ${KQ_INSTALL_MAN1DIR}
        COMPONENT engine)
install(FILES ${PROJECT_BINARY_DIR}/doc/kqclient.1.gz DESTINATION ${KQ_INSTALL_MAN1DIR}
        COMPONENT client)
foreach(entry IN LISTS KQ_PACKAGES)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${KQ_CHANGELOG}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/README
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kqserver COMPONENT engine)
install(FILES ${KQ_HOST_DOCS} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kqserver-dev COMPONENT dev)

# The Debian packages (cpack -G DEB in the build folder), their dependencies
# on other packages found by dpkg-shlibdeps and on one another exact.
set(CPACK_PACKAGE_NAME kqserver)
set(CPACK_PACKAGE_VENDOR "KqServer maintainers")
set(CPACK_PACKAGE_CONTACT "KqServer maintainers <maintainers@users.noreply.c-seed-b1678afc.example>")
set(CPACK_DEBIAN_PACKAGE_SOURCE kqserver)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL platform engine dev client)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_ENGINE_DEPENDS platform)
set(CPACK_COMPONENT_DEV_DEPENDS platform engine)
set(CPACK_COMPONENT_CLIENT_DEPENDS platform engine)
foreach(entry IN LISTS KQ_PACKAGES)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  string(TOUPPER ${component} component)
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
endforeach()
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The platform library installs side by side with its builds for other
# architectures (Multi-Arch: same) where it lies in the multiarch library
# folder, as the package build's prefix /usr puts it; its other files (the
# copyright and the changelog, compressed without a time) are the same on
# every architecture. CPack (3.25) writes no Multi-Arch field: it goes after
# the section's line. Under another prefix the library lies in lib/, where
# a package of that kind would clash with its other architectures.
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/[^/]+-[^/]+$")
  set(CPACK_DEBIAN_PLATFORM_PACKAGE_SECTION "libs\nMulti-Arch: same")
else()
  set(CPACK_DEBIAN_PLATFORM_PACKAGE_SECTION libs)
endif()

# Package descriptions: a summary line, the text common to all, then what
# the package holds. Each is one quoted text: a list joined into one would
# lose the description's own ";".
set(kq_about "The engine loads knowledge applications (.KQA files: decision trees,
case tables, procedures, dialogs and reports) and runs consultations;
hosts create its server object by ProgID and drive it through late-bound
dispatch.")
set(CPACK_DEBIAN_PLATFORM_DESCRIPTION "knowledge-application engine - platform library
${kq_about}

This package holds the platform library that the engine, its programs
and its hosts share: Variants, late-bound dispatch and the class
registry that finds a server object by its ProgID.")
set(CPACK_DEBIAN_ENGINE_DESCRIPTION "knowledge-application engine and its command-line host
${kq_about}

This package holds the engine library, registered for every user in
/etc/kqserver, the command-line host kqrun, the engine's interface
description and an example application. It needs no graphical
libraries.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "knowledge-application engine - development files
${kq_about}

This package holds what a host program builds against: the headers, the
pkg-config file kqserver.pc and the CMake package KqServer, with a guide
to driving the engine and the members of its interface.")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "knowledge-application engine - desktop client
${kq_about}

This package holds kqclient, the Qt desktop client that shows an
application's dialogs and reports in a window, with its desktop entry,
icon and the file type of .kqa files, and the interface description of
its control.")

# Each package's dependencies on other packages are found by dpkg-shlibdeps
# in cpack_project.cmake, which CPack would otherwise run itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/cpack_project.cmake
     INPUT ${PROJECT_SOURCE_DIR}/cmake/debian/cpack_project.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_project.cmake)
# The platform library: its shlibs entry, its symbols file (the hosts' ABI,
# platform/kqplatform.map), and ldconfig run by trigger.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/shlibs.in ${PROJECT_BINARY_DIR}/debian/shlibs @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/libkqplatform1.symbols
               ${PROJECT_BINARY_DIR}/debian/symbols COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/triggers ${PROJECT_BINARY_DIR}/debian/triggers COPYONLY)
set(CPACK_DEBIAN_PLATFORM_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/debian/shlibs ${PROJECT_BINARY_DIR}/debian/symbols
    ${PROJECT_BINARY_DIR}/debian/triggers)
# The files in /etc/kqserver are the administrator's: kept on upgrade when
# changed, removed on purge.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/conffiles ${PROJECT_BINARY_DIR}/debian/conffiles COPYONLY)
set(CPACK_DEBIAN_ENGINE_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/kqserver.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kqserver COMPONENT engine)
# What the programs load at run time by name, which dpkg-shlibdeps cannot
# see. The engine: the ODBC driver manager (databases, sessions) and libcurl
# (SENDMAIL), each loaded only by the statements that need it, so
# recommended; xdg-open (documents and addresses that procedures open) only
# serves a desktop, so a headless engine merely suggests it. The client: Qt's
# platform plugins, without which it opens no window at all; xdg-open for
# links and documents, and the Liberation faces that dialogs name, where
# another face would break their layout.
set(CPACK_DEBIAN_ENGINE_PACKAGE_RECOMMENDS "libodbc2, libcurl4")
set(CPACK_DEBIAN_ENGINE_PACKAGE_SUGGESTS "xdg-utils")
set(CPACK_KQ_CLIENT_LOADED_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "xdg-utils, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
