# Fails while any compile of the build tree BUILD left warnings
# (cmake/KeepWarnings.sh keeps them beside the objects), and shows them.
file(GLOB_RECURSE kept LIST_DIRECTORIES false ${BUILD}/*.warnings)
list(LENGTH kept count)
if(count EQUAL 0)
  message(STATUS "no compile of the release build warned")
  return()
endif()
set(shown "")
foreach(file ${kept})
  file(READ ${file} text)
  string(APPEND shown "${file}:\n${text}\n")
endforeach()
message(FATAL_ERROR "${count} compiles of the release build warned:\n${shown}")
