// Records the diagnostic trace (OutputDebugStringW) of the code under test, in this process,
// exactly as written: one entry per call. Safe to use from any thread.
#pragma once

#include "import_override.h"

#include <string>
#include <vector>

class TraceRecorder {
public:
    TraceRecorder();
    ~TraceRecorder();

    std::vector<std::wstring> Lines() const;
    bool Contains(const std::wstring& line) const;
    // Index of the first line equal to `line` at or after `from`, or -1.
    int Find(const std::wstring& line, size_t from = 0) const;
    void Clear();

private:
    ImportOverride override_;
};
