/*
 * Formats wide-character lines, converts them to UTF-8 and writes each, with a line end and a
 * flush, to standard output or, for description problems, standard error.
 */
#include "tool_output.h"

#include <cstdarg>
#include <cstdio>

namespace {

void WriteUtf8(FILE* stream, const wchar_t* text)
{
    char narrow[8192];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof(narrow), nullptr, nullptr);
    // The length counts the terminating null, so one byte fewer is written; a failed conversion
    // returns 0 and prints nothing.
    if (length > 1) {
        fwrite(narrow, 1, static_cast<size_t>(length - 1), stream);
        fputc('\n', stream);
        fflush(stream);
    }
}

}  // namespace

void PrintLine(const wchar_t* format, ...)
{
    wchar_t line[4096];
    va_list arguments;
    va_start(arguments, format);
    _vsnwprintf(line, 4095, format, arguments);
    va_end(arguments);
    // Text that fills the buffer is left without a terminator, so the last slot gets one.
    line[4095] = L'\0';
    WriteUtf8(stdout, line);
}

void PrintProblem(const wchar_t* tool, const wchar_t* file, const DescriptionProblem& problem)
{
    wchar_t line[4096];
    // An empty element leaves its field out of the line.
    if (problem.element[0] != L'\0')
        _snwprintf(line, 4095, L"%ls: %ls: %ls: %ls", tool, file, problem.element, problem.message);
    else
        _snwprintf(line, 4095, L"%ls: %ls: %ls", tool, file, problem.message);
    line[4095] = L'\0';
    WriteUtf8(stderr, line);
}
