# printer queues: listing, job count, full and single-printer removal.
target_sources(uninst_print PRIVATE ${CMAKE_CURRENT_LIST_DIR}/printer_queues.cpp)
# PathAppendW builds the printer-UI program's path.
target_link_libraries(uninst_print PUBLIC shlwapi)
