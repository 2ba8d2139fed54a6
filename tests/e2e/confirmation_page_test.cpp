// The real program's confirmation page, driven through its windows from outside: the keys
// that would end a dialog do nothing, and leaving the wizard always asks first.
#include "app/constants.h"
#include "debug_run.h"
#include "installed_suite.h"
#include "window_waits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The visible page of the host: a child dialog.
HWND VisiblePage(HWND host)
{
    // Walks the host's direct children in Z order and returns the first visible one of the dialog
    // class "#32770", so a hidden page that also exists is passed over.
    for (HWND child = GetWindow(host, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[64] = {};
        GetClassNameW(child, className, 64);
        if (IsWindowVisible(child) && wcscmp(className, L"#32770") == 0)
            return child;
    }
    return nullptr;
}

// The longest static text of a message box: its message.
std::wstring BoxText(HWND box)
{
    // The message is taken to be the longest Static text; the icon is also a Static but has no
    // text, so it never wins.
    std::wstring longest;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[64] = {};
        GetClassNameW(child, className, 64);
        wchar_t text[1024] = {};
        GetWindowTextW(child, text, 1024);
        if (_wcsicmp(className, L"Static") == 0 && wcslen(text) > longest.size())
            longest = text;
    }
    return longest;
}

void PostKey(HWND window, UINT key, bool alt)
{
    // Key-down lParam: repeat count 1, the scan code in bits 16 to 23, and bit 29 (context code)
    // only when Alt is held, which makes F4 arrive as WM_SYSKEYDOWN like Alt+F4.
    LPARAM down = 1 | (static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16) | (alt ? (1 << 29) : 0);
    PostMessageW(window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, down);
    // The key-up adds bit 30 (key was down) and bit 31 (being released), as a real release
    // carries.
    PostMessageW(window, alt ? WM_SYSKEYUP : WM_KEYUP, key, down | (1u << 30) | (1u << 31));
}

const wchar_t kCloseQuestion[] = L"Do you want to exit the uninstall wizard?\nClick OK to exit, or Cancel to continue.";

}  // namespace

TEST(ConfirmationPage, KeysDoNothingAndLeavingAsksTheQuestionFirst)
{
    InstalledSuite suite;
    ASSERT_TRUE(suite.Ready());
    ASSERT_TRUE(suite.WriteSetup(MinimalSetupDescription()));
    DebugRun run(L"\"" + suite.Executable() + L"\"", 60000);
    ASSERT_TRUE(run.Start());
    HWND host = WaitForTopWindow(run.ProcessId(), kPrivateWindowClass, 20000);
    ASSERT_NE(nullptr, host) << "the wizard did not show";
    HWND page = VisiblePage(host);
    ASSERT_NE(nullptr, page) << "no confirmation page";
    HWND cancel = GetDlgItem(page, IDCANCEL);
    ASSERT_NE(nullptr, cancel);

    // cbSize must be filled in before GetGUIThreadInfo, or the call fails.
    GUITHREADINFO thread = {sizeof(thread)};
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(host, nullptr), &thread));
    // With no focus reported by the wizard's thread, the keys go to the page itself.
    HWND focus = thread.hwndFocus ? thread.hwndFocus : page;
    EXPECT_EQ(page, GetParent(focus)) << "the focus is not on the page";
    for (UINT key : {VK_ESCAPE, VK_RETURN, VK_SPACE})
        PostKey(focus, key, false);
    PostKey(focus, VK_F4, true);
    // The keys were only posted; the pause lets the wizard handle them before the checks that
    // nothing opened and the page is unchanged.
    Sleep(1000);
    EXPECT_TRUE(VisibleTopWindows(run.ProcessId(), L"#32770").empty()) << "a key opened a box";
    EXPECT_TRUE(IsWindowVisible(host));
    EXPECT_EQ(page, VisiblePage(host));

    // The cancel button asks; Cancel keeps the wizard.
    PostMessageW(cancel, BM_CLICK, 0, 0);
    HWND question = WaitForTopWindow(run.ProcessId(), L"#32770", 10000);
    ASSERT_NE(nullptr, question) << "the cancel button asked nothing";
    EXPECT_EQ(kCloseQuestion, BoxText(question));
    // A WM_COMMAND with IDCANCEL chooses the box's Cancel answer without clicking it.
    PostMessageW(question, WM_COMMAND, IDCANCEL, 0);
    Sleep(1000);
    EXPECT_TRUE(IsWindowVisible(host));
    EXPECT_TRUE(VisibleTopWindows(run.ProcessId(), L"#32770").empty());

    // The title bar's close asks the same; OK ends the program.
    PostMessageW(host, WM_SYSCOMMAND, SC_CLOSE, 0);
    question = WaitForTopWindow(run.ProcessId(), L"#32770", 10000);
    ASSERT_NE(nullptr, question);
    EXPECT_EQ(kCloseQuestion, BoxText(question));
    PostMessageW(question, WM_COMMAND, IDOK, 0);
    // OK must end the process by itself, with exit code 0, within the run's 60-second limit.
    DebugRunResult result = run.Wait();
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
}
