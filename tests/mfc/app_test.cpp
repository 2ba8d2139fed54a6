// The program's entry (wWinMain of mfc_main) with a global application object, run as a
// separate program because the test executable has its own main().
#include "platform_state.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(AppTest, EntryPointRunsTheApplicationObjectAndReturnsExitInstance)
{
    std::wstring command = L"\"" + ExecutableFolder() + L"mfc_entry_probe.exe\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 30000));
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(42u, exitCode);
}

}  // namespace
