# print registry keys and suite keys
target_sources(uninst_print PRIVATE ${CMAKE_CURRENT_LIST_DIR}/print_registry.cpp)
