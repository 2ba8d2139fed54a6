# The exit script of a full uninstall: a folder only administrators can write (advapi32's
# descriptors, the random name), cmd started by its full path (shlwapi: the script's presence).
target_sources(uninst_cleanup PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exit_script.cpp)
target_link_libraries(uninst_cleanup PUBLIC shlwapi advapi32)
