// Windows and messages of our MFC subset: message maps, CCmdTarget, CWnd, CMenu,
// CDataExchange, CWinApp and the Afx start-up helpers.
//
// A window is routed through its CWnd once the CWnd is permanent for it (created by a CDialog,
// or subclassed with SubclassWindow / DDX_Control): every message then goes through the
// message map of the object's class and its bases, and what no entry takes goes to the
// window's previous procedure (DefWindowProc, Default()).
#pragma once

#include "afx_gdi.h"

#include <type_traits>

// ---- message maps ----------------------------------------------------------------------
class CCmdTarget;
class CWnd;

// Reflected messages: a control's map takes what its parent received on its behalf.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019  // all WM_CTLCOLOR* messages, as the reflected entry names them
#endif

// What a reflected WM_CTLCOLOR* carries to the control's CtlColor handler.
struct AFX_CTLCOLOR {
    HWND hWnd;
    HDC hDC;
    UINT nCtlType;  // CTLCOLOR_STATIC, CTLCOLOR_BTN, ...
};

// Calls the handler of one entry: decodes the parameters, stores the result; TRUE = handled.
using AFX_PMSG_THUNK = BOOL (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // window message (WM_COMMAND, WM_NOTIFY or any other)
    UINT nCode;     // control notification code (WM_COMMAND, WM_NOTIFY), else 0
    UINT nID;       // control id range (WM_COMMAND, WM_NOTIFY), else 0
    UINT nLastID;
    AFX_PMSG_THUNK pfn;  // null ends the array
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// First entry for (message, code, id) in the map or its bases, most derived first; or null.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);

#define DECLARE_MESSAGE_MAP()                         \
protected:                                            \
    static const AFX_MSGMAP* GetThisMessageMap();     \
    virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                    \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }            \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                               \
    {                                                                                             \
        typedef theClass ThisClass;                                                               \
        typedef baseClass TheBaseClass;                                                           \
        static_assert(std::is_base_of<TheBaseClass, ThisClass>::value, "base of the message map"); \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                       \
        {0, 0, 0, 0, nullptr}};                                                                 \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        return &messageMap;                                                                     \
    }

// The handler thunk of an entry; AFX_THIS is the object as the map's class.
#define AFX_THUNK(...)                                                                          \
    [](CCmdTarget* afxTarget, WPARAM wParam, LPARAM lParam, LRESULT* afxResult) -> BOOL {       \
        (void)afxTarget; (void)wParam; (void)lParam; (void)afxResult;                           \
        __VA_ARGS__                                                                             \
    }
#define AFX_THIS static_cast<ThisClass*>(afxTarget)
#define AFX_POINT_LPARAM CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)))

// Commands and notifications: void memberFxn()
#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), AFX_THUNK((AFX_THIS->*(memberFxn))(); return TRUE;)},
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                        \
    {WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(id), \
     AFX_THUNK((AFX_THIS->*(memberFxn))(); return TRUE;)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

// WM_NOTIFY: void memberFxn(NMHDR*, LRESULT*)
#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                          \
    {WM_NOTIFY, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(id), \
     AFX_THUNK((AFX_THIS->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), afxResult); return TRUE;)},

// Any message: LRESULT memberFxn(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn) \
    {static_cast<UINT>(message), 0, 0, 0, AFX_THUNK(*afxResult = (AFX_THIS->*(memberFxn))(wParam, lParam); return TRUE;)},

// Window messages with their MFC handler names and signatures.
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AFX_THUNK(AFX_THIS->OnPaint(); return TRUE;)},
#define ON_WM_ERASEBKGND() \
    {WM_ERASEBKGND, 0, 0, 0, AFX_THUNK(*afxResult = AFX_THIS->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam))); return TRUE;)},
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, 0, AFX_THUNK(*afxResult = reinterpret_cast<LRESULT>(AFX_THIS->OnQueryDragIcon()); return TRUE;)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AFX_THUNK(AFX_THIS->OnClose(); return TRUE;)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AFX_THUNK(AFX_THIS->OnDestroy(); return TRUE;)},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, AFX_THUNK(AFX_THIS->OnTimer(static_cast<UINT_PTR>(wParam)); return TRUE;)},
#define ON_WM_SYSCOMMAND() \
    {WM_SYSCOMMAND, 0, 0, 0, AFX_THUNK(AFX_THIS->OnSysCommand(static_cast<UINT>(wParam), lParam); return TRUE;)},
#define ON_WM_MOUSEMOVE() \
    {WM_MOUSEMOVE, 0, 0, 0, AFX_THUNK(AFX_THIS->OnMouseMove(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return TRUE;)},
#define ON_WM_LBUTTONDOWN() \
    {WM_LBUTTONDOWN, 0, 0, 0, AFX_THUNK(AFX_THIS->OnLButtonDown(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return TRUE;)},
#define ON_WM_LBUTTONUP() \
    {WM_LBUTTONUP, 0, 0, 0, AFX_THUNK(AFX_THIS->OnLButtonUp(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return TRUE;)},
#define ON_WM_LBUTTONDBLCLK() \
    {WM_LBUTTONDBLCLK, 0, 0, 0, AFX_THUNK(AFX_THIS->OnLButtonDblClk(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return TRUE;)},
#define ON_WM_MOUSELEAVE() {WM_MOUSELEAVE, 0, 0, 0, AFX_THUNK(AFX_THIS->OnMouseLeave(); return TRUE;)},
#define ON_WM_SETFOCUS() \
    {WM_SETFOCUS, 0, 0, 0, AFX_THUNK(AFX_THIS->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return TRUE;)},
#define ON_WM_KILLFOCUS() \
    {WM_KILLFOCUS, 0, 0, 0, AFX_THUNK(AFX_THIS->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return TRUE;)},
#define ON_WM_CAPTURECHANGED() \
    {WM_CAPTURECHANGED, 0, 0, 0, AFX_THUNK(AFX_THIS->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); return TRUE;)},
#define ON_WM_KEYDOWN() \
    {WM_KEYDOWN, 0, 0, 0, AFX_THUNK(AFX_THIS->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return TRUE;)},
#define ON_WM_KEYUP() \
    {WM_KEYUP, 0, 0, 0, AFX_THUNK(AFX_THIS->OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return TRUE;)},

// Reflected to the control: HBRUSH CtlColor(CDC*, UINT nCtlColor). The control's answer is
// the parent's answer, a null brush included.
#define ON_WM_CTLCOLOR_REFLECT()                                                                   \
    {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0, AFX_THUNK(                                           \
        const AFX_CTLCOLOR* afxColor = reinterpret_cast<const AFX_CTLCOLOR*>(lParam);             \
        *afxResult = reinterpret_cast<LRESULT>(AFX_THIS->CtlColor(CDC::FromHandle(afxColor->hDC), afxColor->nCtlType)); \
        return TRUE;)},

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// ---- menus -----------------------------------------------------------------------------
class CMenu : public CObject {
    DECLARE_DYNAMIC(CMenu)
public:
    CMenu();
    ~CMenu() override;  // destroys a menu it still holds
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    static CMenu* FromHandle(HMENU menu);  // temporary wrapper
    BOOL Attach(HMENU menu);
    HMENU Detach();
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }

    // Previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED) or -1 when there is no such item.
    UINT EnableMenuItem(UINT idEnableItem, UINT enable);
    UINT GetMenuState(UINT id, UINT flags) const;

    HMENU m_hMenu;
};

// ---- data exchange ---------------------------------------------------------------------
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    HWND PrepareCtrl(int idc);  // the dialog item, or null when there is none

    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
};

// ---- windows ---------------------------------------------------------------------------
class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    // Destroys a window that is still attached (as MFC does).
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The permanent object of a window, else a temporary wrapper (see AfxDeleteTempMaps).
    // Null for a null handle.
    static CWnd* FromHandle(HWND window);
    static CWnd* FromHandlePermanent(HWND window);  // null when no object owns the window

    // Makes this object the window's permanent object, without routing its messages.
    BOOL Attach(HWND window);
    HWND Detach();
    // Routes the window's messages through this object (PreSubclassWindow is called first).
    BOOL SubclassWindow(HWND window);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();  // puts the previous procedure back and detaches
    virtual BOOL DestroyWindow();

    // State and placement
    BOOL ShowWindow(int command);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    static CWnd* WindowFromPoint(POINT point);
    void SetWindowText(const wchar_t* text);
    int GetWindowText(wchar_t* text, int maxCount) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT update = nullptr, HRGN region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static CWnd* GetCapture();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC timerProc = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // Relations
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    CWnd* GetNextDlgGroupItem(CWnd* control, BOOL previous = FALSE) const;

    // Messages
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    int MessageBox(const wchar_t* text, const wchar_t* caption = nullptr, UINT type = MB_OK);

    // Styles, icon, menu, drawing
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // FALSE when the style stays as it was; flags != 0: SetWindowPos with them to apply it.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    HICON SetIcon(HICON icon, BOOL bigIcon);
    CMenu* GetSystemMenu(BOOL revert) const;  // temporary wrapper
    CDC* GetDC();                             // temporary wrapper; give back with ReleaseDC
    int ReleaseDC(CDC* dc);

    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // Routing (overridable as in MFC)
    virtual void DoDataExchange(CDataExchange* dx);
    // Offered every message of this window or its descendants before dispatch; TRUE consumes.
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A message that the parent received for this control (WM_CTLCOLOR*, WM_DRAWITEM, ...);
    // TRUE when this control took it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void PreSubclassWindow();
    virtual void PostNcDestroy();

    // The current message with its own parameters, to the previous window procedure.
    LRESULT Default();

    // Offers msg to PreTranslateMessage of each permanent window from msg->hwnd up its
    // parents, stopping after stop; TRUE when one consumed it.
    static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

    // Modal loop of this window: runs until EndModalLoop; returns the result given there
    // (-1 when a WM_QUIT ended it; the quit is posted again).
    int RunModalLoop();
    virtual void EndModalLoop(int result);
    BOOL ContinueModal() const;

protected:
    // Default handlers of the map entries: the message goes on to the previous procedure.
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnSetFocus(CWnd* oldWindow);
    afx_msg void OnKillFocus(CWnd* newWindow);
    afx_msg void OnCaptureChanged(CWnd* window);
    afx_msg void OnKeyDown(UINT key, UINT repeatCount, UINT flags);
    afx_msg void OnKeyUp(UINT key, UINT repeatCount, UINT flags);

    // Runs the handler of the first matching entry; FALSE when no entry matches.
    BOOL DispatchToMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result);

    enum : UINT { WF_MODALLOOP = 0x1, WF_CONTINUEMODAL = 0x2 };
    WNDPROC m_pfnSuper;  // the window's procedure before ours
    UINT m_nFlags;
    int m_nModalResult;

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    void OnFinalNcDestroy();  // after WM_NCDESTROY: procedure back, detach, PostNcDestroy
};

// Our window procedure: routes a window's messages to its permanent CWnd.
LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Frees the temporary wrappers that FromHandle made on this thread (the handles stay as they
// are). As in MFC without an application loop, nothing frees them during the run: a wrapper
// is kept per handle and reused, and AfxWinMain frees them at the end.
void AfxDeleteTempMaps();

// Creation hook: the next window created on this thread becomes `window`'s, subclassed before
// its first message. Unhook ends it (and is harmless when the window was already taken).
void AfxHookWindowCreate(CWnd* window);
void AfxUnhookWindowCreate();

// ---- application -----------------------------------------------------------------------
class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // The one application object, normally a global: the constructor registers it.
    explicit CWinApp(const wchar_t* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();  // TRUE
    // The wParam of the last WM_QUIT that one of our message loops took, 0 when none.
    virtual int ExitInstance();

    const wchar_t* m_pszAppName;
    HINSTANCE m_hInstance;
    wchar_t* m_lpCmdLine;
    int m_nCmdShow;
    CWnd* m_pMainWnd;  // cleared when that window is destroyed
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// The program's start: sets the module state's handles, runs InitInstance and then
// ExitInstance, and returns ExitInstance's result (-1 without an application object).
// No application message loop is run. wWinMain (library mfc_main) calls it.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, wchar_t* commandLine, int showCommand);

void AfxEnableControlContainer();
BOOL AfxOleInit();  // OleInitialize; uninitialised again when AfxWinMain returns
// Registers the class unless one of that name is already registered for its instance.
BOOL AfxRegisterClass(WNDCLASSW* windowClass);
