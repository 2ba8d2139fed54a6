# Driver packages: uninstalled through the driver-package library of the suite's program
# folder (loaded at run time, as is SetupAPI's OEM INF uninstall), and the OEM INF copies.
target_sources(uninst_print PRIVATE ${CMAKE_CURRENT_LIST_DIR}/driver_packages.cpp)
# The Program Files folder comes from the shell.
target_link_libraries(uninst_print PUBLIC shell32)
