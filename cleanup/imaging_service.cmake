# The still-image service, the TWAIN files and the scanner registry entries.
target_sources(uninst_cleanup PRIVATE ${CMAKE_CURRENT_LIST_DIR}/imaging_service.cpp)
