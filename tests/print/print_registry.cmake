# (filled in as it grows)
