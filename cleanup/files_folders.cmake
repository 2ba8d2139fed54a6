# files, folders and shortcuts: target_sources(uninst_cleanup PRIVATE ...) (filled in as it grows)
