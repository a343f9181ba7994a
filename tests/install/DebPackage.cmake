# Builds the Debian package from the build tree as it is (no second build)
# and checks what it holds and what it depends on. Expects BUILD and WORK.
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
    ./usr/share/icons/hicolor/256x256/apps/quaver.png)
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
# curl, the codecs, sound and camera, the keyring.
foreach(runtime libqt6widgets6 libqt6webenginewidgets6 libqt6webchannel6 libssl3 libcurl4 libavcodec
    libx264 libopenal1 libpulse0 libv4l-0 libsecret-1-0 libxml2 libc6)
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
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${package}:\n${failures}Depends: ${depends}\n\nContents:\n${contents}")
endif()
message(STATUS "${package}\nDepends: ${depends}")
