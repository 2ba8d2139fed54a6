#include "standin_test_support.h"

#include <cstring>
#include <vector>

bool IsWineBuiltin(HMODULE module)
{
    // Wine marks its builtin PE libraries with this text just after the DOS header.
    static const char kBuiltinSignature[] = "Wine builtin DLL";
    // A module handle is the image's load address, so the header can be read straight from it; a
    // null module gives false before any read.
    const char* image = reinterpret_cast<const char*>(module);
    // The length leaves out the terminator, so only the text's own characters are compared.
    return module != nullptr && std::memcmp(image + sizeof(IMAGE_DOS_HEADER), kBuiltinSignature,
                                            sizeof(kBuiltinSignature) - 1) == 0;
}

long long RunAndWait(const std::wstring& application, const std::wstring& commandLine)
{
    // CreateProcessW may write into its command line, so it gets a writable copy that ends in a
    // null.
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(application.c_str(), mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    // A DWORD exit code always fits in a long long, so even 0xFFFFFFFF stays apart from the -1 for
    // failure.
    long long result = -1;
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &exitCode))
        result = exitCode;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}
