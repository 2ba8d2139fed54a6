# The registry clean-up: the per-model pass over HKLM, the model subkeys of the printer class,
# and device re-detection through the configuration manager (cfgmgr32, linked before setupapi
# in CMakeLists.txt). The pass ends with the suite's key under the current user, which the print
# registry operations remove: the two libraries call each other, which CMake allows for static
# libraries (the pair is repeated on the link line).
target_sources(uninst_cleanup PRIVATE ${CMAKE_CURRENT_LIST_DIR}/registry_cleanup.cpp)
target_link_libraries(uninst_cleanup PUBLIC uninst_print)
