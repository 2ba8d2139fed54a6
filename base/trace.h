// Diagnostic trace: one OutputDebugStringW call per line, no time stamp, level or line end.
#pragma once

void Trace(const wchar_t* text);

// One line formatted like swprintf (cut to 1023 characters).
void TraceFormat(const wchar_t* format, ...);
