/*
 * Gives the paths of the running program and the system folder, unique scratch names, whole-file
 * writes, and UTF-8 conversions with line splitting. The harness uses these to write scripts and
 * read tool output.
 */
#include "places.h"

#include <atomic>

std::wstring ExecutablePath()
{
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return path;
}

std::wstring ExecutableFolder()
{
    std::wstring path = ExecutablePath();
    // The backslash is kept; a path with none gives npos + 1, which is 0, and so an empty folder.
    return path.substr(0, path.rfind(L'\\') + 1);
}

std::wstring SystemFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetSystemDirectoryW(path, MAX_PATH);
    return path;
}

std::wstring UniqueName(const wchar_t* stem)
{
    // Wine reuses process ids from run to run: the start time of this process keeps a name
    // left behind by a crashed run from being taken again.
    static const unsigned long long started = GetTickCount64();
    static std::atomic<int> counter{0};
    // Example: stem "steps", process 1234, a start tick of 98765432 and the first call give
    // "steps1234_765432_1"; the atomic counter keeps names distinct across threads.
    return std::wstring(stem) + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(started % 1000000) +
           L"_" + std::to_wstring(++counter);
}

bool WriteFileBytes(const std::wstring& path, const void* data, size_t size)
{
    // CREATE_ALWAYS replaces any old file, and no sharing is allowed while the file is written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
    // Success needs every byte written, not only a call that returned true.
    return ok && written == size;
}

bool WriteTextFile(const std::wstring& path, const std::string& utf8)
{
    return WriteFileBytes(path, utf8.data(), utf8.size());
}

std::string Narrow(const std::wstring& text)
{
    // With -1 the measured size counts the terminator, which the std::string leaves out; an empty
    // input measures 1 and skips the second call.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring WideFromUtf8(const std::string& utf8)
{
    // An empty input returns early, since a zero length makes the conversion fail.
    if (utf8.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], size);
    return text;
}

std::vector<std::wstring> TextLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        lines.push_back(line);
        // A final newline adds no empty line, but blank lines in between are kept: "a\r\n\nb"
        // gives "a", "", "b".
        start = end + 1;
    }
    return lines;
}

std::wstring QuotedPath(const std::wstring& path) { return L"\"" + path + L"\""; }
