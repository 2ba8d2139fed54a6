#include "host_links.h"

#include <windows.h>

namespace {

// Starts a program of the host (Z: is the host's root). Wine gives no handle that can be
// waited on for such a program: callers wait for what it does.
bool StartHostProgram(const wchar_t* program, const std::wstring& commandLine)
{
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Waits up to 10 s for `done` to hold.
template <class Done> bool WaitUntil(Done done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        Sleep(20);
    return done();
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());  // the prefix's paths are ASCII
}

}  // namespace

bool IsReparsePoint(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string UnixPath(const std::wstring& path)
{
    using UnixNameFunction = char*(CDECL*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixNameFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    std::string result;
    if (unixName != nullptr) {
        if (char* name = unixName(path.c_str())) {
            result = name;
            HeapFree(GetProcessHeap(), 0, name);
        }
    }
    return result;
}

namespace {

// Starts the host's ln with `options` to make `link` lead to `target`; false when either has no
// name on the host.
bool RunHostLn(const wchar_t* options, const std::wstring& link, const std::wstring& target)
{
    std::wstring parent = link.substr(0, link.rfind(L'\\'));
    std::wstring name = link.substr(link.rfind(L'\\') + 1);
    std::string unixParent = UnixPath(parent);
    std::string unixTarget = UnixPath(target);
    return !unixParent.empty() && !unixTarget.empty() &&
           StartHostProgram(L"Z:\\bin\\ln", L"ln " + std::wstring(options) + Wide(unixTarget) + L" " +
                                                   Wide(unixParent) + L"/" + name);
}

}  // namespace

bool MakeHostLink(const std::wstring& link, const std::wstring& target)
{
    return RunHostLn(L"-s ", link, target) && WaitUntil([&] { return IsReparsePoint(link); });
}

bool MakeHostHardLink(const std::wstring& link, const std::wstring& target)
{
    return RunHostLn(L"", link, target) &&
           WaitUntil([&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

void RemoveHostLink(const std::wstring& link)
{
    std::string unixLink = UnixPath(link);
    if (!unixLink.empty() && IsReparsePoint(link) && StartHostProgram(L"Z:\\bin\\rm", L"rm -f " + Wide(unixLink)))
        WaitUntil([&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}
