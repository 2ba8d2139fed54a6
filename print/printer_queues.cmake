# printer queues: target_sources(uninst_print PRIVATE ...) (filled in as it grows)
