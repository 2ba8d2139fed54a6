# Files, folders, shortcuts and processes: shell folders (shell32, shlwapi; the Public folder
# by its known-folder id, uuid, freed by ole32), process enumeration (psapi), the printer-driver
# folder (winspool), which no deletion may take, and the machine's user profiles.
target_sources(uninst_cleanup PRIVATE ${CMAKE_CURRENT_LIST_DIR}/files_folders.cpp ${CMAKE_CURRENT_LIST_DIR}/user_profiles.cpp)
target_link_libraries(uninst_cleanup PUBLIC psapi shell32 shlwapi winspool advapi32 ole32 uuid)
