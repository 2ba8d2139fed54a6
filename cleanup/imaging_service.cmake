# imaging service and scanner parts: target_sources(uninst_cleanup PRIVATE ...) (filled in as it grows)
