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

# Folders as Debian wants them whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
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

# A manual page for each program, made from its --help by help2man into
# the build tree's share/man/man1/ and installed beside the others.
find_program(QV_HELP2MAN help2man)
if(NOT QV_HELP2MAN)
  message(FATAL_ERROR "help2man makes the manual pages: run tools/setup.sh")
endif()
set(QV_MAN_DIR ${CMAKE_BINARY_DIR}/share/man/man1)
set(qv_manual_pages "")
foreach(page "quaver|desktop client for the Quaver live video chat rooms"
    "quaver-console|the Quaver client without windows, driven by typed lines")
  string(REPLACE "|" ";" page "${page}")
  list(GET page 0 program)
  list(GET page 1 name)
  set(manual ${QV_MAN_DIR}/${program}.1)
  # A build with a sanitizer checks for leaks at exit, which --help is not
  # about.
  add_custom_command(OUTPUT ${manual}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
      ${QV_HELP2MAN} --no-info --section=1 --name=${name} --output=${manual} $<TARGET_FILE:${program}>
    # No time in the compressed file: the same page gives the same bytes.
    COMMAND gzip -n -9 -f ${manual}
    DEPENDS ${program}
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND qv_manual_pages ${manual}.gz)
endforeach()
add_custom_target(qv_manual_pages ALL DEPENDS ${qv_manual_pages})
install(FILES ${qv_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's documents, where Debian wants them: the copyright and the
# changelog (compressed, without a time, as Debian wants). A native package's
# changelog is changelog.gz.
set(qv_doc_dir ${CMAKE_BINARY_DIR}/share/doc/quaver)
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/debian/changelog qv_changelog_head LIMIT_COUNT 1)
add_custom_command(OUTPUT ${qv_doc_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qv_doc_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/debian/changelog ${qv_doc_dir}/changelog
  COMMAND gzip -n -9 -f ${qv_doc_dir}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog
  COMMENT "The package's changelog"
  VERBATIM)
add_custom_target(qv_package_docs ALL DEPENDS ${qv_doc_dir}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${qv_doc_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quaver)

# The Debian package: the installed tree under /usr. Its dependencies are
# found by dpkg-shlibdeps from the libraries the programs link, so they name
# the runtime packages and nothing the build or the tests need.
file(STRINGS ${PROJECT_SOURCE_DIR}/client/services/QVWebClientManager.h qv_version_line
  REGEX "kQuaverShortVersion\\[\\] = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" qv_version "${qv_version_line}")
# The changelog's newest entry names the version packed.
if(NOT qv_changelog_head MATCHES "^quaver \\(${qv_version}\\) ")
  message(FATAL_ERROR "resources/debian/changelog: the newest entry is not ${qv_version}: ${qv_changelog_head}")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quaver)
set(CPACK_PACKAGE_VERSION ${qv_version})
set(CPACK_PACKAGE_VENDOR "Quaver")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for the Quaver live video chat rooms")
# Lines of at most 80 characters, as Debian wants them.
set(CPACK_PACKAGE_DESCRIPTION
  "Quaver brings the chat rooms of the Quaver service to the Linux desktop:\nrooms with mics, video, chat, gifts and loudspeaker lines. quaver-console\nis the same client without windows.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quaver desktop team <desktop@quaver.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside what the programs link: every label is Chinese, so a font with
# Chinese glyphs is needed (without one each is a row of boxes); Qt's own
# dialogs speak Chinese with Qt's translations, and fall back to English
# without them; links open in the browser through xdg-open.
# The music player loads libavformat when it opens a file rather than
# linking it, so the package names it itself (the package of the major
# version built against, as the shared library's dependencies are named).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QV_PACKAGE_AVFORMAT REQUIRED libavformat)
string(REGEX MATCH "^[0-9]+" qv_avformat_major "${QV_PACKAGE_AVFORMAT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, libavformat${qv_avformat_major}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
# Debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "desktop@quaver.invalid")
include(CPack)
