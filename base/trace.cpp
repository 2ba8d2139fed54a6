/*
 * Sends each trace line to the debugger, then to the listener held in one file-level pointer, when
 * one is set.
 */
#include "trace.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>

namespace {
TraceListener g_listener = nullptr;
}

void SetTraceListener(TraceListener listener)
{
    g_listener = listener;
}

void Trace(const wchar_t* text)
{
    OutputDebugStringW(text ? text : L"");
    if (g_listener != nullptr)
        g_listener(text ? text : L"");
}

void TraceFormat(const wchar_t* format, ...)
{
    wchar_t line[1024];
    line[0] = L'\0';
    va_list args;
    va_start(args, format);
    // A negative count means the line was too long or failed, so it is cut at 1023.
    int written = _vsnwprintf(line, 1023, format, args);
    va_end(args);
    if (written < 0)
        written = 1023;
    line[written] = L'\0';
    OutputDebugStringW(line);
    if (g_listener != nullptr)
        g_listener(line);
}
