// CDialog modal and modeless, DDX_Control, message maps, PreTranslateMessage, reflection:
// real dialogs from the test executable's templates, driven through their own message loop.
#include "probe_dialog.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>

namespace {

// Common controls are registered once for the suite, like the controls tests do.
class DialogTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
    }

    // Messages a test posted but never handled are drained here. A leftover WM_QUIT would end the
    // next test's modal loop at once.
    void TearDown() override
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {  // a test's leftovers, WM_QUIT included
        }
    }
};

// True when any recorded message matches who saw it, the message code and the target window
// together.
bool Saw(const std::vector<SeenMessage>& seen, const std::string& who, UINT message, HWND window)
{
    return std::any_of(seen.begin(), seen.end(), [&](const SeenMessage& m) {
        return m.who == who && m.message == message && m.window == window;
    });
}

TEST_F(DialogTest, ModalDialogBindsItemsRunsInitAndReturnsEndDialogResult)
{
    ProbeDialog dialog;
    HWND window = nullptr;
    bool itemsBound = false;
    bool visibleAtTick = false;
    dialog.onInit = [&](ProbeDialog& d) {
        window = d.m_hWnd;
        // Checks every binding made before onInit ran. The dialog's handle maps back to this
        // object. The action member holds the IDC_ACTION window. The list's window maps back to
        // the list member. GetDlgItem hands back the label member. The progress and drawn members
        // have windows.
        itemsBound = CWnd::FromHandlePermanent(d.m_hWnd) == &d &&
                     d.action.m_hWnd == ::GetDlgItem(d.m_hWnd, IDC_ACTION) &&
                     CWnd::FromHandlePermanent(::GetDlgItem(d.m_hWnd, IDC_LIST)) == &d.list &&
                     d.GetDlgItem(IDC_LABEL) == &d.label && d.progress.m_hWnd && d.drawn.m_hWnd;
    };
    int ticks = 0;
    dialog.onTick = [&](ProbeDialog& d) {
        visibleAtTick = d.IsWindowVisible() != FALSE;
        // A pending tick keeps the loop from being idle: on a busy machine the first tick can
        // come due before the loop ever ran, so the next ones are waited for a while.
        if (!visibleAtTick && ++ticks < 50) {
            d.TickAgain();
            return;
        }
        // The value given to EndDialog becomes DoModal's return value.
        d.EndDialog(1234);
    };

    EXPECT_EQ(1234, dialog.DoModal());
    EXPECT_EQ(1, dialog.initCalls);
    EXPECT_TRUE(itemsBound);
    EXPECT_TRUE(visibleAtTick);  // shown by the loop once idle
    // After DoModal the window is gone, the dialog and its controls have dropped their handles,
    // and the handle no longer maps to any object.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_EQ(nullptr, dialog.action.m_hWnd);  // controls let go with their windows
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(window));
}

TEST_F(DialogTest, EndDialogInOnInitDialogSkipsTheLoop)
{
    ProbeDialog dialog;
    bool ticked = false;
    // Ending during initialisation makes DoModal return before its loop runs, so no tick is ever
    // delivered.
    dialog.onInit = [](ProbeDialog& d) { d.EndDialog(IDOK); };
    dialog.onTick = [&](ProbeDialog&) { ticked = true; };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_FALSE(ticked);
}

TEST_F(DialogTest, ClickAndPrivateMessageReachTheMapsOfDialogAndControl)
{
    ProbeDialog dialog;
    dialog.onInit = [](ProbeDialog& d) {
        // Both messages are only posted here; the modal loop handles them before the tick ends the
        // dialog.
        d.action.PostMessage(BM_CLICK);
        d.action.PostMessage(WM_PROBE_PING);
    };
    dialog.onTick = [](ProbeDialog& d) { d.EndDialog(IDOK); };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(1, dialog.actionClicks);  // BN_CLICKED through the dialog's map
    EXPECT_EQ(1, dialog.action.pings);  // the control's own map
    // The click reaches the action handler only, never OnOK.
    EXPECT_EQ(0, dialog.okCalls);
}

TEST_F(DialogTest, OnMessageAndOnNotifyDispatchByMessageCodeAndId)
{
    ProbeDialog dialog;
    LRESULT added = 0;
    LRESULT listClick = 0;
    int clicksAfterOtherNotifications = -1;
    dialog.onTick = [&](ProbeDialog& d) {
        // The test expects 77 back from this handler, and expects it to record 7 from the
        // parameters 3 and 4.
        added = d.SendMessage(WM_PROBE_ADD, 3, 4);
        // The NMHDR fields are the sender's window, its id and the notification code. The list's
        // click must return 5 and count one click.
        NMHDR click = {d.list.m_hWnd, IDC_LIST, static_cast<UINT>(NM_CLICK)};
        listClick = d.SendMessage(WM_NOTIFY, IDC_LIST, reinterpret_cast<LPARAM>(&click));
        NMHDR otherControl = {d.action.m_hWnd, IDC_ACTION, static_cast<UINT>(NM_CLICK)};
        // Same code from a different control id, then a different code from the list. Neither may
        // reach the list-click handler, so listClicks stays at 1.
        d.SendMessage(WM_NOTIFY, IDC_ACTION, reinterpret_cast<LPARAM>(&otherControl));
        NMHDR otherCode = {d.list.m_hWnd, IDC_LIST, static_cast<UINT>(NM_DBLCLK)};
        d.SendMessage(WM_NOTIFY, IDC_LIST, reinterpret_cast<LPARAM>(&otherCode));
        clicksAfterOtherNotifications = d.listClicks;
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(77, added);
    EXPECT_EQ(7, dialog.addedValue);
    EXPECT_EQ(5, listClick);
    EXPECT_EQ(1, clicksAfterOtherNotifications);
}

// A key posted to a control: the dialog's PreTranslateMessage sees it for the control's
// window; consumed there, it never reaches the dialog's key handling.
struct KeyCase {
    const char* name;
    // The virtual key posted to the action button.
    WPARAM key;
    // Whether the dialog's PreTranslateMessage swallows the key.
    bool consume;
    // What DoModal should return for this case.
    INT_PTR expectedResult;  // kTickResult when the dialog stayed open
    int expectedCancels;
    int expectedOks;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const KeyCase& key, std::ostream* out) { *out << key.name; }

// Differs from IDOK and IDCANCEL, so a result of 55 shows the key did not close the dialog.
constexpr INT_PTR kTickResult = 55;

// Inherits DialogTest's suite setup and queue draining.
class DialogKeyTest : public DialogTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyTest, KeyToControlIsOfferedToTheDialogFirst)
{
    const KeyCase& key = GetParam();
    std::vector<SeenMessage> seen;
    ProbeDialog dialog;
    dialog.seen = &seen;
    dialog.consumeDialogKeys = key.consume;
    HWND button = nullptr;
    dialog.onTick = [&](ProbeDialog& d) {
        button = d.action.m_hWnd;
        // The key is posted to the button, not the dialog. If not consumed, Escape closes with
        // IDCANCEL and Return with IDOK before the next tick can return kTickResult.
        d.action.PostMessage(WM_KEYDOWN, key.key, 1);
        d.TickAgain();
        d.onTick = [](ProbeDialog& d2) { d2.EndDialog(kTickResult); };
    };
    EXPECT_EQ(key.expectedResult, dialog.DoModal());
    EXPECT_EQ(key.expectedCancels, dialog.cancelCalls);
    EXPECT_EQ(key.expectedOks, dialog.okCalls);
    // The first WM_KEYDOWN the dialog recorded must carry the posted key and the button's window.
    auto keyDown = std::find_if(seen.begin(), seen.end(), [](const SeenMessage& m) { return m.message == WM_KEYDOWN; });
    ASSERT_NE(seen.end(), keyDown);
    EXPECT_EQ(key.key, keyDown->wParam);
    EXPECT_EQ(button, keyDown->window);  // the dialog saw its control's message
}

// Four cases: Escape and Return, each consumed and not consumed. The last argument names each test
// after its case.
INSTANTIATE_TEST_SUITE_P(Keys, DialogKeyTest,
                         testing::Values(KeyCase{"EscapeConsumed", VK_ESCAPE, true, kTickResult, 0, 0},
                                         KeyCase{"EscapeCancels", VK_ESCAPE, false, IDCANCEL, 1, 0},
                                         KeyCase{"ReturnConsumed", VK_RETURN, true, kTickResult, 0, 0},
                                         KeyCase{"ReturnPressesDefault", VK_RETURN, false, IDOK, 0, 1}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_F(DialogTest, CloseRequestEndsThroughOnCancel)
{
    ProbeDialog dialog;
    // A posted WM_CLOSE must end the dialog through OnCancel, giving IDCANCEL and exactly one
    // cancel call.
    dialog.onTick = [](ProbeDialog& d) { d.PostMessage(WM_CLOSE); };
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(1, dialog.cancelCalls);
}

TEST_F(DialogTest, PaintingReachesEraseBackgroundAndTheOwnerDrawnButtonsDrawItem)
{
    ProbeDialog dialog;
    dialog.onTick = [](ProbeDialog& d) { d.EndDialog(IDOK); };  // painting came first
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_GE(dialog.erases, 1);
    // The drawn button recorded its window procedure and style before being subclassed. The
    // procedure was not ours yet, and the style's type was a plain push button. At least one draw
    // must still arrive for IDC_DRAWN's window.
    EXPECT_FALSE(dialog.drawn.procWasOursBeforeSubclass);
    EXPECT_EQ(static_cast<DWORD>(BS_PUSHBUTTON), dialog.drawn.styleSeenBeforeSubclass & BS_TYPEMASK);
    EXPECT_GE(dialog.drawn.draws, 1);
    EXPECT_EQ(static_cast<UINT>(IDC_DRAWN), dialog.drawn.drawnControlId);
    EXPECT_NE(nullptr, dialog.drawn.drawnWindow);
}

TEST_F(DialogTest, StaticColourRequestIsAnsweredByTheLabelsCtlColor)
{
    ProbeDialog dialog;
    int callsWhilePainting = 0;
    LRESULT labelAnswer = 0;
    int backgroundMode = 0;
    LRESULT unboundAnswer = 0;
    dialog.onTick = [&](ProbeDialog& d) {
        callsWhilePainting = d.label.calls;
        // A memory DC lets GetBkMode read back what the label's handler set on it.
        HDC memory = CreateCompatibleDC(nullptr);
        labelAnswer = d.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(memory),
                                    reinterpret_cast<LPARAM>(d.label.m_hWnd));
        backgroundMode = GetBkMode(memory);
        // The OK button has no object of ours: the dialog's default answer.
        unboundAnswer = d.SendMessage(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(memory),
                                      reinterpret_cast<LPARAM>(::GetDlgItem(d.m_hWnd, IDOK)));
        DeleteDC(memory);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_GE(callsWhilePainting, 1);
    // The label must answer with its own brush and record CTLCOLOR_STATIC. The OK button gets a
    // different, non-zero brush from the default handling.
    EXPECT_EQ(reinterpret_cast<LRESULT>(static_cast<HBRUSH>(dialog.label.brush)), labelAnswer);
    EXPECT_EQ(static_cast<UINT>(CTLCOLOR_STATIC), dialog.label.lastCtlType);
    EXPECT_EQ(TRANSPARENT, backgroundMode);
    EXPECT_NE(0, unboundAnswer);
    EXPECT_NE(labelAnswer, unboundAnswer);
}

TEST_F(DialogTest, ModelessChildDialogLivesInsideItsParent)
{
    std::vector<SeenMessage> seen;
    ProbeDialog dialog;
    ChildDialog child;
    child.seen = &seen;
    dialog.seen = &seen;
    BOOL created = FALSE;
    HWND childParent = nullptr;
    DWORD childStyle = 0;
    dialog.onInit = [&](ProbeDialog& d) {
        // The child is created modeless during the parent's initialisation, with the parent as its
        // parent window. It must come out as a WS_CHILD window.
        created = child.Create(IDD_CHILD, &d);
        childParent = ::GetParent(child.m_hWnd);
        childStyle = child.GetStyle();
        child.ShowWindow(SW_SHOW);
    };
    dialog.onTick = [&](ProbeDialog& d) {
        // Posted to the child's button. The following tick ends the parent once the ping has been
        // handled.
        child.button.PostMessage(WM_PROBE_PING);
        d.TickAgain();
        d.onTick = [](ProbeDialog& d2) { d2.EndDialog(IDOK); };
    };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(created);
    EXPECT_EQ(1, child.initCalls);
    EXPECT_TRUE(childStyle & WS_CHILD);
    EXPECT_NE(nullptr, childParent);
    EXPECT_EQ(1, child.button.pings);
    // The child's message was offered to the child first and then to the parent.
    auto first = std::find_if(seen.begin(), seen.end(), [](const SeenMessage& m) { return m.message == WM_PROBE_PING; });
    ASSERT_NE(seen.end(), first);
    EXPECT_EQ("child", first->who);
    // The child recorded the ping first; the parent then saw the same message for the same button
    // window.
    EXPECT_TRUE(Saw(seen, "dialog", WM_PROBE_PING, first->window));
    EXPECT_EQ(nullptr, child.m_hWnd);  // destroyed along with the parent
}

TEST_F(DialogTest, OwnerIsDisabledWhileANestedDialogRuns)
{
    ProbeDialog outer;
    outer.name = "outer";
    INT_PTR nestedResult = 0;
    BOOL ownerEnabledDuringNested = TRUE;
    BOOL ownerEnabledAfterNested = FALSE;
    HWND nestedOwner = nullptr;
    HWND outerWindow = nullptr;
    outer.onTick = [&](ProbeDialog& o) {
        outerWindow = o.m_hWnd;
        // The nested dialog names the outer one as owner and lives only inside this tick. Its
        // DoModal must disable the owner while it runs, enable it again on return, and give back
        // 9.
        ProbeDialog nested(IDD_PROBE, &o);
        nested.onTick = [&](ProbeDialog& n) {
            ownerEnabledDuringNested = o.IsWindowEnabled();
            nestedOwner = ::GetWindow(n.m_hWnd, GW_OWNER);
            n.EndDialog(9);
        };
        nestedResult = nested.DoModal();
        ownerEnabledAfterNested = o.IsWindowEnabled();
        o.EndDialog(IDOK);
    };
    EXPECT_EQ(IDOK, outer.DoModal());
    EXPECT_EQ(9, nestedResult);
    EXPECT_FALSE(ownerEnabledDuringNested);
    EXPECT_TRUE(ownerEnabledAfterNested);
    EXPECT_EQ(outerWindow, nestedOwner);
}

TEST_F(DialogTest, TemplateNamingAPrivateCopyOfTheDialogClassLoads)
{
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSW windowClass = {};
    // Copies the system dialog class (#32770) under a private name, in this module's instance. The
    // L"" prefix turns the macro's narrow literal into a wide one.
    ASSERT_TRUE(GetClassInfoW(instance, L"#32770", &windowClass));
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"" PRIVATE_CLASS_NAME;
    EXPECT_TRUE(AfxRegisterClass(&windowClass));
    EXPECT_TRUE(AfxRegisterClass(&windowClass));  // already there: still TRUE

    ProbeDialog dialog(IDD_PRIVATE_CLASS);
    wchar_t className[64] = {};
    HWND found = nullptr;
    dialog.onTick = [&](ProbeDialog& d) {
        GetClassNameW(d.m_hWnd, className, 64);
        // FindWindowW finds the top-level window of the private class, which must be this dialog's
        // own window.
        found = FindWindowW(L"" PRIVATE_CLASS_NAME, nullptr);
        d.EndDialog(IDOK);
    };
    HWND window = nullptr;
    dialog.onInit = [&](ProbeDialog& d) { window = d.m_hWnd; };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(1, dialog.initCalls);
    EXPECT_STREQ(L"" PRIVATE_CLASS_NAME, className);
    EXPECT_EQ(window, found);
    // No IDC_ACTION control exists in this template, so the action member stays without a window.
    EXPECT_EQ(nullptr, dialog.action.m_hWnd);  // the template has no such item: left unbound
}

TEST_F(DialogTest, MissingTemplateFailsWithoutAWindow)
{
    ProbeDialog modal(IDD_MISSING);
    // A template that cannot be found gives -1 from DoModal and FALSE from Create. No window is
    // made, and initialisation never runs.
    EXPECT_EQ(-1, modal.DoModal());
    ProbeDialog modeless;
    EXPECT_FALSE(modeless.Create(IDD_MISSING, nullptr));
    EXPECT_EQ(nullptr, modeless.m_hWnd);
    EXPECT_EQ(0, modal.initCalls + modeless.initCalls);
}

TEST_F(DialogTest, QuitMessageEndsTheLoopAndIsPostedAgain)
{
    // An application object must exist for ExitInstance below.
    CWinApp app;
    ProbeDialog dialog;
    dialog.onInit = [](ProbeDialog&) { PostQuitMessage(5); };
    // WM_QUIT ends the modal loop with -1 and is posted again with the same code 5. The queue
    // still holds it afterwards, and ExitInstance is expected to return that code.
    EXPECT_EQ(-1, dialog.DoModal());
    MSG msg = {};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(5u, msg.wParam);
    EXPECT_EQ(5, app.ExitInstance());
}

TEST_F(DialogTest, MainWindowOwnsADialogWithoutParentAndIsForgottenWhenDestroyed)
{
    CWinApp app;
    ProbeDialog host;
    BOOL hostEnabledDuringNested = TRUE;
    HWND nestedOwner = nullptr;
    HWND hostWindow = nullptr;
    host.onTick = [&](ProbeDialog& h) {
        hostWindow = h.m_hWnd;
        // Makes the host the application's main window. A nested dialog given no parent must then
        // be owned by the host, and the host is disabled while it runs.
        app.m_pMainWnd = &h;
        ProbeDialog nested;
        nested.onTick = [&](ProbeDialog& n) {
            hostEnabledDuringNested = h.IsWindowEnabled();
            nestedOwner = ::GetWindow(n.m_hWnd, GW_OWNER);
            n.EndDialog(IDOK);
        };
        nested.DoModal();
        h.EndDialog(IDOK);
    };
    EXPECT_EQ(IDOK, host.DoModal());
    EXPECT_FALSE(hostEnabledDuringNested);
    EXPECT_EQ(hostWindow, nestedOwner);
    // Destroying the host window clears the application's main-window pointer.
    EXPECT_EQ(nullptr, app.m_pMainWnd);
}

}  // namespace
