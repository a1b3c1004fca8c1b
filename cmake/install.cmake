# What `cmake --install` and the Debian package put where. The engine library
# is a module that hosts load by ProgID through the registry file, never link:
# it lives in a folder of its own under the library folder. The platform
# library and the client control are linked by programs and hosts, so they
# carry a soname. A host builds against the platform's Variant, dispatch,
# class-registry and status headers and the server class's identity, found by
# find_package(KqServer) or pkg-config (kqserver).
include(CMakePackageConfigHelpers)

set(KQ_INSTALL_ENGINEDIR ${CMAKE_INSTALL_LIBDIR}/kqserver)
set(KQ_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kqserver)
set(KQ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KqServer)
# Debian wants the package's documents under its own name.
set(KQ_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/kqserver)

set_target_properties(kqplatform bremox PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

install(TARGETS kqplatform EXPORT KqServerTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)
install(TARGETS bremox LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
# The deployment module, a plug-in of libbremox.so loaded with the first
# download location: in the private folder beside it.
install(TARGETS bremox_deploy_module LIBRARY DESTINATION ${KQ_INSTALL_ENGINEDIR})
install(TARGETS kqserver_library LIBRARY DESTINATION ${KQ_INSTALL_ENGINEDIR})
install(TARGETS kqrun kqclient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES
          ${PROJECT_SOURCE_DIR}/platform/class_registry.h
          ${PROJECT_SOURCE_DIR}/platform/dispatch.h
          ${PROJECT_SOURCE_DIR}/platform/hresult.h
          ${PROJECT_SOURCE_DIR}/platform/unknown.h
          ${PROJECT_SOURCE_DIR}/platform/variant.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kqserver/platform)
install(FILES ${PROJECT_BINARY_DIR}/server/generated/server/com/server_class.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kqserver/server/com)

file(GLOB KQ_INTERFACE_FILES ${PROJECT_SOURCE_DIR}/interfaces/*.json)
install(FILES ${KQ_INTERFACE_FILES} DESTINATION ${KQ_INSTALL_DATADIR}/interfaces)
install(FILES ${PROJECT_BINARY_DIR}/examples/example.kqa DESTINATION ${KQ_INSTALL_DATADIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/tools/kqclient/kqclient.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/tools/kqclient/kqserver-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kqserver.xml)
install(FILES ${PROJECT_SOURCE_DIR}/tools/kqclient/kqclient.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The configuration folder (/etc/kqserver for the package): the registry file
# that registers the installed engine for every user, and the settings files,
# commented out. Its place follows the prefix given at install time.
file(READ ${PROJECT_SOURCE_DIR}/interfaces/kqserver.json KQ_INTERFACE_JSON)
foreach(field progId clsid threadingModel)
  string(JSON KQ_SERVER_${field} GET "${KQ_INTERFACE_JSON}" ${field})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/install_config.cmake.in
               ${PROJECT_BINARY_DIR}/install_config.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/install_config.cmake)

# find_package(KqServer): the imported target KqServer::kqplatform, and where
# the engine library and the interface files are.
install(EXPORT KqServerTargets NAMESPACE KqServer:: DESTINATION ${KQ_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KqServerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KqServerConfig.cmake
  INSTALL_DESTINATION ${KQ_INSTALL_CMAKEDIR}
  PATH_VARS KQ_INSTALL_ENGINEDIR KQ_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KqServerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KqServerConfig.cmake
              ${PROJECT_BINARY_DIR}/KqServerConfigVersion.cmake
        DESTINATION ${KQ_INSTALL_CMAKEDIR})

# pkg-config's file names its folders relative to its prefix, so a moved
# install still works through pcfiledir.
file(RELATIVE_PATH KQ_PC_TO_PREFIX
     ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/kqserver.pc.in ${PROJECT_BINARY_DIR}/kqserver.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kqserver.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package (cpack -G DEB in the build folder): one package, its
# dependencies found by dpkg-shlibdeps.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${KQ_INSTALL_DOCDIR})
set(KQ_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${KQ_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND gzip -n -9 -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${KQ_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
add_custom_target(kq_debian_changelog ALL DEPENDS ${KQ_CHANGELOG})
install(FILES ${KQ_CHANGELOG} DESTINATION ${KQ_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kqserver)
set(CPACK_PACKAGE_VENDOR "KqServer maintainers")
set(CPACK_PACKAGE_CONTACT "KqServer maintainers <maintainers@users.noreply.c-seed-b1678afc.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "knowledge-application engine and its desktop client")
set(CPACK_PACKAGE_DESCRIPTION
    "The engine library loads knowledge applications (.KQA files: decision trees,\n"
    "case tables, procedures, dialogs and reports) and runs consultations; hosts\n"
    "create its server object by ProgID and drive it through late-bound dispatch.\n"
    "kqrun is its command-line host and kqclient its desktop client.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries satisfy its programs' needs of them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${PROJECT_BINARY_DIR}/platform ${PROJECT_BINARY_DIR}/client)
# The libraries with a soname: their shlibs entries, and ldconfig run by
# trigger rather than by maintainer scripts.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/shlibs.in ${PROJECT_BINARY_DIR}/debian/shlibs @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/triggers ${PROJECT_BINARY_DIR}/debian/triggers COPYONLY)
# The files in /etc/kqserver are the administrator's: kept on upgrade when
# changed, removed on purge.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/conffiles ${PROJECT_BINARY_DIR}/debian/conffiles COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/debian/shlibs ${PROJECT_BINARY_DIR}/debian/triggers
    ${PROJECT_BINARY_DIR}/debian/conffiles)
# What the engine loads at run time by name, which dpkg-shlibdeps cannot see:
# the ODBC driver manager (databases, sessions) and xdg-open (documents and
# addresses that procedures open).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libodbc2, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
