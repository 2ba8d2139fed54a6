# The version resource of every shipped binary, written from this one place: the product, the
# company and the version are set here; each binary gives only its file name and description.
# Deployment engines detect and report by the file version; Explorer shows these texts.
set(SUITE_PRODUCT_NAME "Vellix Printer Suite")
set(SUITE_COMPANY_NAME "Vellix")
set(SUITE_COPYRIGHT "Copyright (C) Vellix")
set(SUITE_VERSION ${PROJECT_VERSION})
string(REPLACE "." "," SUITE_VERSION_COMMAS ${SUITE_VERSION})

# uninst_version_resource(target file_name description): a version resource for target, whose
# output file is file_name (an .exe is typed as an application, anything else as a library).
# Compiled as an object library of its own: resource scripts take none of the C++ options.
function(uninst_version_resource target file_name description)
  set(VERSION_FILE_NAME ${file_name})
  set(VERSION_DESCRIPTION ${description})
  if(file_name MATCHES "\\.exe$")
    set(VERSION_FILE_TYPE VFT_APP)
  else()
    set(VERSION_FILE_TYPE VFT_DLL)
  endif()
  set(script ${CMAKE_BINARY_DIR}/version/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/res/version.rc.in ${script} @ONLY)
  add_library(${target}_version OBJECT ${script})
  set_property(TARGET ${target}_version PROPERTY COMPILE_OPTIONS "")
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_version>)
endfunction()
