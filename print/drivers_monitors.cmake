# Print drivers, monitors and driver files.
target_sources(uninst_print PRIVATE ${CMAKE_CURRENT_LIST_DIR}/drivers_monitors.cpp)
