// Diagnostic trace: one OutputDebugStringW call per line, no time stamp, level or line end.
#pragma once

void Trace(const wchar_t* text);

// One line formatted like swprintf (cut to 1023 characters).
void TraceFormat(const wchar_t* format, ...);

// A program that keeps a log of its own (the console uninstaller's --log) is handed every trace
// line as well, on whichever thread writes it; null stops that. The listener must not trace.
using TraceListener = void (*)(const wchar_t* line);
void SetTraceListener(TraceListener listener);
