# print drivers, monitors and driver files: target_sources(uninst_print PRIVATE ...) (filled in as it grows)
