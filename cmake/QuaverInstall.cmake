# The programs and their data as installed, and the Debian package made from
# them. The build tree is laid out like an installed copy (bin/ and
# share/quaver/ side by side), so the programs find their data the same way
# in both: relative to their own file (client/platform/Paths.h).
include(GNUInstallDirs)

set(QV_DATA_DIR ${CMAKE_BINARY_DIR}/share/quaver CACHE INTERNAL "the program's data in the build tree")
set(qv_client_resources quaverSetting.json QVChatFaceList.json html_css.htm serviceKeys.json)
foreach(resource ${qv_client_resources})
  configure_file(${PROJECT_SOURCE_DIR}/resources/client/${resource} ${QV_DATA_DIR}/${resource} COPYONLY)
endforeach()

# Only a build with the windows has the whole program to install.
if(NOT (TARGET quaver AND TARGET quaver-console))
  return()
endif()

install(TARGETS quaver quaver-console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list(TRANSFORM qv_client_resources PREPEND ${QV_DATA_DIR}/ OUTPUT_VARIABLE qv_installed_resources)
install(FILES ${qv_installed_resources} DESTINATION ${CMAKE_INSTALL_DATADIR}/quaver)
# The application's pictures; the service's (server/) belong to the local
# service, which is not installed.
install(DIRECTORY ${QV_UI_ART_DIR}/app DESTINATION ${CMAKE_INSTALL_DATADIR}/quaver/art)
install(DIRECTORY ${QV_UI_ART_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The launcher names the installed program by its full path, so that it runs
# from a prefix whose bin/ is not on the search path too. The prefix is known
# only when installing (cmake --install --prefix, or the package's /usr).
install(CODE "
  set(QV_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/desktop/quaver.desktop.in\")
  set(QV_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(QV_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")")

# The Debian package: the installed tree under /usr. Its dependencies are
# found by dpkg-shlibdeps from the libraries the programs link, so they name
# the runtime packages and nothing the build or the tests need.
file(STRINGS ${PROJECT_SOURCE_DIR}/client/services/QVWebClientManager.h qv_version_line
  REGEX "kQuaverShortVersion\\[\\] = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" qv_version "${qv_version_line}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quaver)
set(CPACK_PACKAGE_VERSION ${qv_version})
set(CPACK_PACKAGE_VENDOR "Quaver")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for the Quaver live video chat rooms")
set(CPACK_PACKAGE_DESCRIPTION
  "Quaver brings the chat rooms of the Quaver service to the Linux desktop: rooms with\nmics, video, chat, gifts and loudspeaker lines. quaver-console is the same client\nwithout windows.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quaver desktop team <desktop@quaver.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "desktop@quaver.invalid")
include(CPack)
