# pugixml from Debian's source package (fetched into .cache/ by tools/bootstrap.sh), narrow build.
set(PUGIXML_DIR ${CMAKE_SOURCE_DIR}/.cache/pugixml CACHE PATH "pugixml source tree")
if(NOT EXISTS ${PUGIXML_DIR}/src/pugixml.cpp)
  message(FATAL_ERROR "pugixml source missing: run tools/bootstrap.sh")
endif()
add_library(pugixml STATIC ${PUGIXML_DIR}/src/pugixml.cpp)
target_include_directories(pugixml SYSTEM PUBLIC ${PUGIXML_DIR}/src)
target_compile_options(pugixml PRIVATE -w)

# GoogleTest from Debian's source tree, built with the cross compiler.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock)
  if(TARGET ${t})
    target_compile_options(${t} PRIVATE -w)
  endif()
endforeach()
