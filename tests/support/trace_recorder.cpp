/*
 * Replaces OutputDebugStringW in the test executable's imports with RecordTrace. RecordTrace
 * appends each text, under a mutex, to a file-scope list that Lines, Find and Clear read or empty.
 * The constructor clears lines left by an earlier recorder.
 */
#include "trace_recorder.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::vector<std::wstring> g_lines;

void WINAPI RecordTrace(LPCWSTR text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    // A null text is kept as an empty line, so entries still match calls one for one.
    g_lines.emplace_back(text ? text : L"");
}

}  // namespace

TraceRecorder::TraceRecorder()
    : override_("kernel32.dll", "OutputDebugStringW", reinterpret_cast<const void*>(&RecordTrace))
{
    Clear();
}

TraceRecorder::~TraceRecorder() = default;

std::vector<std::wstring> TraceRecorder::Lines() const
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Returns a copy, so callers read it without holding the lock while tracing goes on.
    return g_lines;
}

bool TraceRecorder::Contains(const std::wstring& line) const
{
    return Find(line) >= 0;
}

int TraceRecorder::Find(const std::wstring& line, size_t from) const
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (size_t i = from; i < g_lines.size(); ++i)
        if (g_lines[i] == line)
            return static_cast<int>(i);
    return -1;
}

void TraceRecorder::Clear()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.clear();
}
