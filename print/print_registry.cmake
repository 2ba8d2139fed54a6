# print registry keys and suite keys: target_sources(uninst_print PRIVATE ...) (filled in as it grows)
