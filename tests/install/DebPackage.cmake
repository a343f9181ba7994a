# Builds the Debian package from the build tree as it is (no second build)
# and checks what it holds, what it depends on and what Debian's policy
# checker says of it. Expects BUILD and WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND cpack -G DEB --config ${BUILD}/CPackConfig.cmake -B ${WORK}
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()
file(GLOB packages ${WORK}/quaver_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one quaver_*.deb in ${WORK}, found: ${packages}\n${output}")
endif()
list(GET packages 0 package)

execute_process(COMMAND dpkg-deb -c ${package} OUTPUT_VARIABLE contents RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c ${package} failed")
endif()
set(failures "")
foreach(file
    ./usr/bin/quaver
    ./usr/bin/quaver-console
    ./usr/share/quaver/quaverSetting.json
    ./usr/share/quaver/QVChatFaceList.json
    ./usr/share/quaver/html_css.htm
    ./usr/share/quaver/serviceKeys.json
    ./usr/share/quaver/art/app/Btn_apply_mic.png
    ./usr/share/applications/quaver.desktop
    ./usr/share/icons/hicolor/48x48/apps/quaver.png
    ./usr/share/icons/hicolor/256x256/apps/quaver.png
    ./usr/share/man/man1/quaver.1.gz
    ./usr/share/man/man1/quaver-console.1.gz
    ./usr/share/doc/quaver/copyright
    ./usr/share/doc/quaver/changelog.gz)
  string(REPLACE "." "\\." pattern "${file}")
  if(NOT contents MATCHES " ${pattern}\n")
    string(APPEND failures "missing: ${file}\n")
  endif()
endforeach()
# The tooling stays out: the local service, the tests and the service's
# pictures.
foreach(pattern "quaver-local-service" "_test\n" "/art/server/" "/include/" "\\.a\n")
  if(contents MATCHES "${pattern}")
    string(APPEND failures "should not be packed: ${pattern}\n")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb -f ${package} Depends OUTPUT_VARIABLE depends RESULT_VARIABLE result)
string(STRIP "${depends}" depends)
if(NOT result EQUAL 0 OR depends STREQUAL "")
  string(APPEND failures "no Depends line\n")
endif()
# What the programs link at run time: Qt's widgets and web engine, OpenSSL,
# curl, the codecs and containers (loaded when music plays), sound and
# camera, the keyring.
foreach(runtime libqt6widgets6 libqt6webenginewidgets6 libqt6webchannel6 libssl3 libcurl4 libavcodec
    libavformat libx264 libopenal1 libpulse0 libv4l-0 libsecret-1-0 libxml2 libc6)
  if(NOT depends MATCHES "(^|, )${runtime}[^,]*")
    string(APPEND failures "Depends lacks ${runtime}\n")
  endif()
endforeach()
# Nothing for building or testing: no headers, compilers or test frameworks.
foreach(tool "-dev( |,|$)" "libgtest" "libgmock" "googletest" "libbenchmark" "cmake" "g\\+\\+" "gcc( |,|$)"
    "xvfb" "python3")
  if(depends MATCHES "${tool}")
    string(APPEND failures "Depends names a build or test tool (${tool})\n")
  endif()
endforeach()
# Beside the libraries: a font with Chinese glyphs (every label is Chinese)
# and Qt's own translations.
if(NOT depends MATCHES "(^|, )fonts-wqy-microhei \\| fonts-noto-cjk(,|$)")
  string(APPEND failures "Depends lacks a font with Chinese glyphs\n")
endif()
execute_process(COMMAND dpkg-deb -f ${package} Recommends OUTPUT_VARIABLE recommends)
string(STRIP "${recommends}" recommends)
if(NOT recommends MATCHES "(^|, )qt6-translations-l10n(,|$)")
  string(APPEND failures "Recommends lacks qt6-translations-l10n: ${recommends}\n")
endif()

# Debian's policy checker: no error. What it warns about is printed, and
# each warning left is named, with why, where the package is described.
find_program(LINTIAN lintian REQUIRED)
execute_process(COMMAND ${LINTIAN} --display-info --tag-display-limit 0 --fail-on error ${package}
  RESULT_VARIABLE lintian_result OUTPUT_VARIABLE lintian_output ERROR_VARIABLE lintian_errors)
if(NOT lintian_result EQUAL 0)
  string(APPEND failures "lintian (${lintian_result}):\n${lintian_output}${lintian_errors}\n")
endif()
# A build hardened as Debian builds its packages: the checker finds the
# checked libc calls and the read-only relocations in both programs.
if(HARDENED AND lintian_output MATCHES "hardening-[^ ]*")
  string(APPEND failures "lintian finds a program not hardened (${CMAKE_MATCH_0}):\n${lintian_output}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${package}:\n${failures}Depends: ${depends}\n\nContents:\n${contents}")
endif()
message(STATUS "${package}\nDepends: ${depends}\nRecommends: ${recommends}\nlintian:\n${lintian_output}")
