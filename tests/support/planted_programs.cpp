/*
 * Copies planted_program.exe, under the names of system commands, into each folder an ordinary
 * user may write to, and puts the user's temporary folder first on this process's PATH, so a test
 * can see whether the code under test starts a program found by its bare name. The constructor
 * does not fail. It records each copy it made and each folder it had to create, and it collects
 * what it could not do as text in problems_. Ran reads the ".ran" marks left beside the copies.
 * The destructor restores PATH, deletes the copies and their marks, and removes the folders it
 * made, newest first.
 */
#include "planted_programs.h"

#include "platform_state.h"

#include <windows.h>

#include <shlobj.h>

namespace {

// Strips every trailing backslash, so GetTempPathW's "...\Temp\" becomes "...\Temp" and joining
// with L"\\" leaves a single separator.
std::wstring WithoutTrailingBackslash(std::wstring path)
{
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

// Gives an empty string when the shell cannot resolve the folder; the constructor reports an empty
// folder as a problem instead of planting in it.
std::wstring KnownFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return L"";
    return path;
}

}  // namespace

const std::vector<std::wstring>& PlantedPrograms::CommandNames()
{
    // What the uninstall starts (rundll32 for the printer UI, cmd for the exit script), what the
    // script starts (ping, a second cmd; Wine's cmd runs start.exe for "start"), and the system
    // commands an uninstaller might be expected to call.
    static const std::vector<std::wstring> names = {L"cmd.exe", L"ping.exe", L"rundll32.exe", L"sc.exe",
                                                    L"net.exe", L"reg.exe",  L"tasklist.exe", L"start.exe"};
    return names;
}

// The order is fixed (Windows\Temp, user temp, Public, common application data): the constructor
// takes index 1 as the user's temporary folder when it builds PATH.
std::vector<std::wstring> PlantedPrograms::UserWritableFolders()
{
    std::vector<std::wstring> folders;
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    folders.push_back(std::wstring(windows) + L"\\Temp");
    wchar_t userTemp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, userTemp);
    folders.push_back(WithoutTrailingBackslash(userTemp));
    wchar_t publicFolder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(L"PUBLIC", publicFolder, MAX_PATH);
    // GetEnvironmentVariableW returns 0 when PUBLIC is unset and the required size (at least
    // MAX_PATH) when it does not fit; both fall back to the fixed path.
    folders.push_back(length != 0 && length < MAX_PATH ? publicFolder : L"C:\\users\\Public");
    folders.push_back(KnownFolder(CSIDL_COMMON_APPDATA));
    return folders;
}

PlantedPrograms::PlantedPrograms()
{
    const std::wstring source = ExecutableFolder() + L"..\\planted_program.exe";
    // A missing source is only recorded: planting goes on, and each CopyFileW then fails and adds
    // its own line.
    if (!FileExists(source))
        problems_ += "no planted_program.exe beside the test folder\n";
    for (const std::wstring& folder : UserWritableFolders()) {
        if (folder.empty()) {
            problems_ += "a folder users may write to could not be found\n";
            continue;
        }
        // Only folders created here go into madeFolders_, so the destructor removes none that
        // existed before.
        if (!FolderExists(folder)) {
            if (!MakeFolders(folder)) {
                problems_ += "could not make " + Narrow(folder) + "\n";
                continue;
            }
            madeFolders_.push_back(folder);
        }
        for (const std::wstring& name : CommandNames()) {
            const std::wstring target = folder + L"\\" + name;
            // An existing file is reported, not replaced, and stays out of planted_, so the
            // destructor leaves it alone; CopyFileW's TRUE also refuses to overwrite.
            if (FileExists(target)) {
                problems_ += Narrow(target) + " is there already\n";
                continue;
            }
            if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
                problems_ += "could not plant " + Narrow(target) + "\n";
                continue;
            }
            planted_.push_back(target);
        }
    }
    // The user's temporary folder first on PATH, for every program started from here on.
    wchar_t path[32767] = {};
    DWORD length = GetEnvironmentVariableW(L"PATH", path, 32767);
    // A PATH that is unset, or too long for the buffer (length of 32767 or more), is saved as
    // empty.
    savedPath_.assign(path, length < 32767 ? length : 0);
    const std::wstring planted = UserWritableFolders()[1] + L";" + savedPath_;
    // Recorded so the destructor restores PATH only when it was actually changed.
    pathChanged_ = SetEnvironmentVariableW(L"PATH", planted.c_str()) != FALSE;
}

PlantedPrograms::~PlantedPrograms()
{
    if (pathChanged_)
        SetEnvironmentVariableW(L"PATH", savedPath_.c_str());
    for (const std::wstring& program : planted_) {
        DeleteFileW(program.c_str());
        DeleteFileW((program + L".ran").c_str());
    }
    for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder)
        RemoveDirectoryW(folder->c_str());
}

std::string PlantedPrograms::Ran() const
{
    std::string ran;
    for (const std::wstring& program : planted_) {
        const std::wstring mark = program + L".ran";
        // Read and write sharing let the mark open even while a planted program still holds it; a
        // program that never ran has no mark and is skipped.
        HANDLE file = CreateFileW(mark.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        wchar_t text[2048] = {};
        DWORD read = 0;
        // One wide character less than the zeroed buffer is read, so the text always ends in a
        // null, e.g. at most 2047 characters.
        ReadFile(file, text, sizeof(text) - sizeof(wchar_t), &read, nullptr);
        CloseHandle(file);
        ran += Narrow(program) + " ran: " + Narrow(text) + "\n";
    }
    return ran;
}
