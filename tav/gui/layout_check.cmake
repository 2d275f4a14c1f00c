# Fails when a file of the end-user client includes a header of a folder
# above its own: cmake -DROOT=<tav/gui> "-DFOLDERS=<folders, lowest first>"
# -P layout_check.cmake. The engines stand right above the environment.
#
# layout_pending.txt beside this script names the includes that still run
# upwards, one "file header" pair a line (paths under tav/gui/); they are
# the cuts yet to make. A pair listed there that no longer occurs fails the
# check as well, so that the list only shrinks.
if(NOT ROOT OR NOT FOLDERS)
  message(FATAL_ERROR "layout_check: ROOT and FOLDERS must be given")
endif()
list(FIND FOLDERS env env_at)
math(EXPR engines_at "${env_at} + 1")
list(INSERT FOLDERS ${engines_at} engines)

set(pending "")
if(EXISTS ${ROOT}/layout_pending.txt)
  file(STRINGS ${ROOT}/layout_pending.txt pending REGEX "^[a-z]")
endif()

set(offences "")
set(seen "")
foreach(folder IN LISTS FOLDERS)
  list(FIND FOLDERS ${folder} own)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel ${ROOT} ${file})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"tav/gui/[^/\"]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"tav/gui/([^\"]+)\".*$" "\\1" header "${line}")
      string(REGEX REPLACE "/.*$" "" to "${header}")
      list(FIND FOLDERS "${to}" at)
      if(at GREATER own)
        list(FIND pending "${rel} ${header}" listed)
        if(listed EQUAL -1)
          string(APPEND offences "  tav/gui/${rel} includes tav/gui/${header}\n")
        else()
          list(APPEND seen "${rel} ${header}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
foreach(entry IN LISTS pending)
  list(FIND seen "${entry}" found)
  if(found EQUAL -1)
    string(APPEND offences "  ${entry}: listed in layout_pending.txt but no longer included; take it off the list\n")
  endif()
endforeach()
if(offences)
  message(FATAL_ERROR "A folder of tav/gui includes a folder above it:\n${offences}")
endif()
