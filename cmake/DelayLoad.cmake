# Delay-loading for the shipped program: a system library that only the removal steps call is
# loaded by the first call of one of its functions, on the worker thread, instead of with the
# program, so that the first page carries only what it shows.
#
# GNU ld has no delay-load switch; dlltool makes a delay-import library from a list of the
# library's exports. That list is read from mingw-w64's own import library of the same name,
# and the delay-import library is put under that name in a folder of the build tree that only
# the given target searches first: every other program and test keeps the plain imports (the
# tests replace plain import slots of setupapi).
#
#   uninst_delay_load(TARGET dll-base-name...)    e.g. uninst_delay_load(Uninstall setupapi)
set(UNINST_DELAY_LOAD_DIR ${CMAKE_BINARY_DIR}/delay-load)
find_program(UNINST_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
find_program(UNINST_NM NAMES x86_64-w64-mingw32-nm REQUIRED)

function(uninst_delay_load target)
  set(outputs)
  foreach(name IN LISTS ARGN)
    find_library(UNINST_IMPORT_LIB_${name} NAMES lib${name}.a REQUIRED)
    set(def ${UNINST_DELAY_LOAD_DIR}/${name}.def)
    set(lib ${UNINST_DELAY_LOAD_DIR}/lib${name}.a)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${CMAKE_COMMAND} -DNM=${UNINST_NM} -DIMPORT_LIB=${UNINST_IMPORT_LIB_${name}} -DDLL=${name}.dll
              -DDEF=${def} -P ${CMAKE_SOURCE_DIR}/cmake/delay_load_def.cmake
      COMMAND ${UNINST_DLLTOOL} --input-def ${def} --dllname ${name}.dll --output-delaylib ${lib}
      DEPENDS ${UNINST_IMPORT_LIB_${name}} ${CMAKE_SOURCE_DIR}/cmake/delay_load_def.cmake
      COMMENT "Delay-import library for ${name}.dll"
      VERBATIM)
    list(APPEND outputs ${lib})
  endforeach()
  add_custom_target(${target}_delay_load DEPENDS ${outputs})
  add_dependencies(${target} ${target}_delay_load)
  target_link_directories(${target} BEFORE PRIVATE ${UNINST_DELAY_LOAD_DIR})
endfunction()
