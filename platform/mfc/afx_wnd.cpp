/*
 * Provides run-time class checks, per-thread handle maps, message-map routing and the CWnd window
 * wrapper. A CWnd is tied to its HWND either permanently, through Attach or SubclassWindow in
 * permanentWindows, or as a temporary wrapper made by FromHandle. AfxWndProc finds the permanent
 * object, records the message for Default and calls WindowProc; that tries OnWndMsg (commands,
 * notifications, the message map, reflection to child controls) and otherwise falls back to the
 * previous window procedure. A thread CBT hook lets an object subclass its window before the
 * window's first message, and WM_NCDESTROY puts the old procedure back, detaches and calls
 * PostNcDestroy. RunModalLoop pumps messages until EndModalLoop or destruction of the window
 * clears WF_CONTINUEMODAL.
 */
#include "afx_thread_state.h"

// ---- run-time classes ------------------------------------------------------------------
const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr};
CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    // Walks from this class up the base chain. Example: for CWnd the chain is CWnd, CCmdTarget,
    // CObject, so asking about CObject gives TRUE, while asking about CMenu gives FALSE. A null
    // base never matches, because the loop stops before comparing null.
    for (const CRuntimeClass* runtimeClass = this; runtimeClass; runtimeClass = runtimeClass->m_pBaseClass) {
        if (runtimeClass == base)
            return TRUE;
    }
    return FALSE;
}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CMenu, CObject)

// ---- thread state ----------------------------------------------------------------------
AfxThreadState& AfxGetThreadState()
{
    // thread_local gives each thread its own maps, so windows and wrappers registered on one
    // thread are not found from another.
    static thread_local AfxThreadState state;
    return state;
}

namespace {
// Shared by all threads, unlike the state above.
WPARAM g_lastQuitCode = 0;
}

void AfxRecordQuit(WPARAM exitCode) { g_lastQuitCode = exitCode; }
WPARAM AfxLastQuitCode() { return g_lastQuitCode; }

// Every temporary wrapper handed out on this thread becomes invalid here. Their handles are only
// detached, not destroyed or released.
void AfxDeleteTempMaps()
{
    AfxThreadState& state = AfxGetThreadState();
    state.tempWindows.Clear();
    state.tempDCs.Clear();
    state.tempGdiObjects.Clear();
    state.tempBitmaps.Clear();
    state.tempBrushes.Clear();
    state.tempMenus.Clear();
}

// ---- message maps ----------------------------------------------------------------------
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The list holds only its terminator (null pfn), and the null base map ends
    // AfxFindMessageEntry's walk at this class.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id)
{
    while (map) {
        // An entry matches when message and code are equal and id lies in [nID, nLastID]. Example:
        // an entry for 100..110 catches id 105.
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry) {
            if (entry->nMessage == message && entry->nCode == code && entry->nID <= id && id <= entry->nLastID)
                return entry;
        }
        // Base maps are searched only after this one, so an entry in a derived class shadows the
        // same entry in its base.
        map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr;
    }
    return nullptr;
}

// ---- creation hook ---------------------------------------------------------------------
namespace {

// Input-method windows that the system may create along with a window are never ours.
bool IsInputMethodWindow(HWND window)
{
    // The class style is checked first; the class names below catch input-method windows whose
    // class lacks CS_IME.
    if (GetClassLongPtrW(window, GCL_STYLE) & CS_IME)
        return true;
    wchar_t className[64] = {};
    // If the class name cannot be read, the window is treated as one of ours.
    if (!GetClassNameW(window, className, 64))
        return false;
    return lstrcmpiW(className, L"IME") == 0 || lstrcmpiW(className, L"MSCTFIME UI") == 0;
}

LRESULT CALLBACK CreationHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    AfxThreadState& state = AfxGetThreadState();
    // Only the first non-input-method window created after AfxHookWindowCreate is taken. Clearing
    // windowInCreation lets windows created later on this thread, such as children, pass
    // untouched.
    if (code == HCBT_CREATEWND && state.windowInCreation) {
        HWND created = reinterpret_cast<HWND>(wParam);
        if (!IsInputMethodWindow(created)) {
            CWnd* window = state.windowInCreation;
            state.windowInCreation = nullptr;
            // Our procedure goes in front of the class's before the window's first message.
            window->SubclassWindow(created);
        }
    }
    // Every hook event is passed on, whether or not a window was taken.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// The hook is installed once per thread and stays until AfxUnhookWindowCreate; each call only
// replaces the window waiting to be taken.
void AfxHookWindowCreate(CWnd* window)
{
    AfxThreadState& state = AfxGetThreadState();
    state.windowInCreation = window;
    if (!state.creationHook)
        state.creationHook = SetWindowsHookExW(WH_CBT, &CreationHookProc, nullptr, GetCurrentThreadId());
}

void AfxUnhookWindowCreate()
{
    AfxThreadState& state = AfxGetThreadState();
    state.windowInCreation = nullptr;
    if (state.creationHook) {
        UnhookWindowsHookEx(state.creationHook);
        state.creationHook = nullptr;
    }
}

// ---- window procedure ------------------------------------------------------------------
LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Windows that have no permanent object here, for example after Detach, get DefWindowProcW
    // rather than their earlier procedure.
    CWnd* object = CWnd::FromHandlePermanent(window);
    if (!object)
        return DefWindowProcW(window, message, wParam, lParam);

    AfxThreadState& state = AfxGetThreadState();
    // Saving the outer message and restoring it afterwards keeps Default correct for the outer
    // message after a nested SendMessage from inside a handler returns.
    MSG outer = state.lastSentMsg;
    state.lastSentMsg.hwnd = window;
    state.lastSentMsg.message = message;
    state.lastSentMsg.wParam = wParam;
    state.lastSentMsg.lParam = lParam;
    LRESULT result = object->WindowProc(message, wParam, lParam);
    // This runs after WindowProc, so handlers of WM_NCDESTROY still see the object attached;
    // object is not touched after this call.
    if (message == WM_NCDESTROY)
        object->OnFinalNcDestroy();
    AfxGetThreadState().lastSentMsg = outer;
    return result;
}

// ---- CWnd ------------------------------------------------------------------------------
CWnd::CWnd() : m_hWnd(nullptr), m_pfnSuper(nullptr), m_nFlags(0), m_nModalResult(-1) {}

CWnd::~CWnd()
{
    // Only the object that owns the handle in permanentWindows destroys the window; a temporary
    // wrapper, or any other CWnd holding the same handle, just lets go of it.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
    if (m_hWnd)
        Detach();
}

// Looks only in the permanent map and never makes a wrapper.
CWnd* CWnd::FromHandlePermanent(HWND window)
{
    if (!window)
        return nullptr;
    auto& windows = AfxGetThreadState().permanentWindows;
    auto found = windows.find(window);
    return found == windows.end() ? nullptr : found->second;
}

CWnd* CWnd::FromHandle(HWND window)
{
    if (!window)
        return nullptr;
    // A permanent object always wins over a temporary wrapper for the same handle.
    if (CWnd* permanent = FromHandlePermanent(window))
        return permanent;
    AfxThreadState& state = AfxGetThreadState();
    if (CWnd* temporary = state.tempWindows.Find(window)) {
        temporary->m_hWnd = window;  // a wrapper's DestroyWindow may have cleared it
        return temporary;
    }
    CWnd* temporary = new CWnd;
    temporary->m_hWnd = window;
    // The map owns the new wrapper, and AfxDeleteTempMaps frees it.
    return state.tempWindows.Add(window, temporary);
}

BOOL CWnd::Attach(HWND window)
{
    // Refused for a null handle, for an object that already holds a window, and for a handle
    // another object already owns, which keeps at most one permanent object per HWND on each
    // thread.
    if (!window || m_hWnd || FromHandlePermanent(window))
        return FALSE;
    m_hWnd = window;
    AfxGetThreadState().permanentWindows[window] = this;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND window = m_hWnd;
    if (window) {
        auto& windows = AfxGetThreadState().permanentWindows;
        auto found = windows.find(window);
        // The entry is erased only if it points to this object, so detaching a temporary wrapper
        // leaves the permanent owner registered.
        if (found != windows.end() && found->second == this)
            windows.erase(found);
    }
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::SubclassWindow(HWND window)
{
    if (!Attach(window))
        return FALSE;
    // PreSubclassWindow runs with m_hWnd already set but before AfxWndProc is installed.
    PreSubclassWindow();
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // A valid window always has a procedure, so a zero return means the swap failed; Detach undoes
    // the Attach.
    if (!previous) {
        Detach();
        return FALSE;
    }
    m_pfnSuper = previous;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    // A null parent or a missing control gives FALSE.
    HWND control = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    // The procedure is restored only if SubclassWindow replaced it; a window that was only
    // attached keeps its own.
    if (m_hWnd && m_pfnSuper)
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::DestroyWindow()
{
    HWND window = m_hWnd;
    if (!window)
        return FALSE;
    // ::DestroyWindow sends WM_NCDESTROY before returning; for a subclassed window AfxWndProc then
    // runs OnFinalNcDestroy, which has already cleared m_hWnd.
    BOOL destroyed = ::DestroyWindow(window);
    // A window that was only attached never tells us of its end.
    if (destroyed && m_hWnd == window)
        Detach();
    return destroyed;
}

void CWnd::OnFinalNcDestroy()
{
    HWND window = m_hWnd;
    // The old procedure goes back only while AfxWndProc is still installed, so a procedure chained
    // on top of ours is not overwritten.
    if (m_pfnSuper && GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    if (m_nFlags & WF_CONTINUEMODAL) {
        // The window went away under its modal loop: end the loop; wake it with a thread message.
        m_nFlags &= ~WF_CONTINUEMODAL;
        PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    }
    // Clearing m_pMainWnd keeps the application from holding a pointer to a window that no longer
    // exists.
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    Detach();
    // PostNcDestroy comes last, once the object is detached and the application no longer points
    // at it.
    PostNcDestroy();
}

void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}
void CWnd::DoDataExchange(CDataExchange*) {}
BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    // Without a window, nothing is exchanged and the result is FALSE.
    if (!m_hWnd)
        return FALSE;
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

HWND CDataExchange::PrepareCtrl(int idc)
{
    // Null when there is no dialog, when the dialog has no window, or when it has no control with
    // that id.
    return m_pDlgWnd && m_pDlgWnd->m_hWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, idc) : nullptr;
}

// ---- routing ---------------------------------------------------------------------------
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Anything OnWndMsg leaves unhandled goes to the previous procedure.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // m_pfnSuper is set only by SubclassWindow; other windows use DefWindowProcW.
    if (m_pfnSuper)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Takes the message AfxWndProc last entered on this thread, whichever handler calls it; before
    // any message it is a zeroed MSG.
    const MSG& current = AfxGetThreadState().lastSentMsg;
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

BOOL CWnd::DispatchToMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const AFX_MSGMAP_ENTRY* entry = AfxFindMessageEntry(GetMessageMap(), message, code, id);
    if (!entry)
        return FALSE;
    LRESULT local = 0;
    if (!result)
        result = &local;
    // Handlers always get a valid result pointer, even when the caller passed null.
    return entry->pfn(this, wParam, lParam, result);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    LRESULT value = 0;
    BOOL handled = FALSE;
    if (message == WM_COMMAND) {
        handled = OnCommand(wParam, lParam);
        // A handled WM_COMMAND reports 1 as its result.
        value = handled ? 1 : 0;
    } else if (message == WM_NOTIFY) {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        // A notification without a header or without hwndFrom is left unhandled.
        if (header && header->hwndFrom)
            handled = OnNotify(wParam, lParam, &value);
    } else {
        // Plain messages are looked up with code 0 and id 0, so their entries need nID 0 to match.
        handled = DispatchToMap(message, 0, 0, wParam, lParam, &value);
        if (!handled && message == WM_DRAWITEM) {
            // Owner-drawn controls draw themselves (not menus).
            const DRAWITEMSTRUCT* drawItem = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            // Owner-draw requests from controls, but not menus, are reflected to the control's
            // permanent object; one that reflects to itself is skipped.
            CWnd* control = drawItem && drawItem->CtlType != ODT_MENU ? FromHandlePermanent(drawItem->hwndItem) : nullptr;
            if (control && control != this && control->OnChildNotify(message, wParam, lParam, nullptr)) {
                handled = TRUE;
                value = TRUE;
            }
        } else if (!handled && message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
            // lParam of a WM_CTLCOLOR* message is the control's handle. Example: WM_CTLCOLORSTATIC
            // from a static control that has a permanent object goes to that object's map.
            CWnd* control = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
            if (control && control != this)
                handled = control->OnChildNotify(message, wParam, lParam, &value);
        }
    }
    // The result is written only for handled messages, so an unhandled one leaves the caller's
    // value alone.
    if (handled && result)
        *result = value;
    return handled;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    UINT id = LOWORD(wParam);
    // Without a control it is a menu or accelerator command.
    UINT code = lParam ? HIWORD(wParam) : 0;
    // No result pointer is passed, so a command handler's own result is dropped; OnWndMsg reports
    // only handled or not.
    return DispatchToMap(WM_COMMAND, code, id, wParam, lParam, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    // header must be a valid NMHDR; only OnWndMsg checks it for null.
    return DispatchToMap(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom), wParam, lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // All WM_CTLCOLOR* kinds share one reflected entry, and the kind is passed as an offset.
        // Example: WM_CTLCOLORMSGBOX gives 0 and WM_CTLCOLORSTATIC gives 6.
        AFX_CTLCOLOR color = {m_hWnd, reinterpret_cast<HDC>(wParam), message - WM_CTLCOLORMSGBOX};
        return DispatchToMap(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0, reinterpret_cast<LPARAM>(&color), result);
    }
    // Other messages are reflected as WM_REFLECT_BASE plus the original message number.
    return DispatchToMap(WM_REFLECT_BASE + message, 0, 0, wParam, lParam, result);
}

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg)
{
    // Walks from the message's window up through its parents and stops after stop; if stop is not
    // an ancestor, the walk goes to the top-level window.
    for (HWND window = msg->hwnd; window; window = ::GetParent(window)) {
        CWnd* object = FromHandlePermanent(window);
        if (object && object->PreTranslateMessage(msg))
            return TRUE;
        if (window == stop)
            break;
    }
    return FALSE;
}

// ---- modal loop ------------------------------------------------------------------------
BOOL CWnd::ContinueModal() const { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

void CWnd::EndModalLoop(int result)
{
    m_nModalResult = result;
    // m_nModalResult is set even when no loop is running; the wake-up message is posted only while
    // one is.
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wakes the loop
    }
}

int CWnd::RunModalLoop()
{
    // Decided once, before the loop starts.
    bool showWhenIdle = m_hWnd && !(GetStyle() & WS_VISIBLE);
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    MSG msg = {};
    while (m_nFlags & WF_CONTINUEMODAL) {
        // As MFC: a dialog without WS_VISIBLE appears once its first messages are handled.
        if (showWhenIdle && m_hWnd && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            // This happens only when the queue is empty; the loop then goes round again to wait in
            // GetMessageW.
            ShowWindow(SW_SHOWNORMAL);
            UpdateWindow();
            showWhenIdle = false;
            continue;
        }
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // WM_QUIT ends this loop with -1. It is recorded and posted again so that outer loops end
        // as well.
        if (got == 0) {
            AfxRecordQuit(msg.wParam);
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the loops further out
            m_nModalResult = -1;
            break;
        }
        // A GetMessageW error (-1) is skipped, and messages that a window up to m_hWnd
        // pretranslates are not dispatched.
        if (got != -1 && !WalkPreTranslateTree(m_hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Both flags are cleared on every exit, whether through EndModalLoop, destruction or WM_QUIT.
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    return m_nModalResult;
}

// ---- state and placement ---------------------------------------------------------------
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::GetClientRect(LPRECT rect) const
{
    // On failure the rectangle is emptied rather than left as it was.
    if (!::GetClientRect(m_hWnd, rect))
        ::SetRectEmpty(rect);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    if (!::GetWindowRect(m_hWnd, rect))
        ::SetRectEmpty(rect);
}

void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }

// Converts the top-left corner and then the bottom-right corner, each pair of RECT fields read as
// one POINT.
void CWnd::ClientToScreen(LPRECT rect) const
{
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }

void CWnd::ScreenToClient(LPRECT rect) const
{
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

CWnd* CWnd::WindowFromPoint(POINT point) { return FromHandle(::WindowFromPoint(point)); }

void CWnd::SetWindowText(const wchar_t* text) { ::SetWindowTextW(m_hWnd, text); }

int CWnd::GetWindowText(wchar_t* text, int maxCount) const { return ::GetWindowTextW(m_hWnd, text, maxCount); }

void CWnd::GetWindowText(CString& text) const
{
    int length = ::GetWindowTextLengthW(m_hWnd);
    // Room for length characters; the size passed below includes the terminator. Example: a
    // 5-character title gives a buffer of 5, a size of 6 and 5 copied; a failed read yields an
    // empty string.
    wchar_t* buffer = text.GetBuffer(length);
    int copied = ::GetWindowTextW(m_hWnd, buffer, length + 1);
    text.ReleaseBuffer(copied > 0 ? copied : 0);
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

BOOL CWnd::RedrawWindow(LPCRECT update, HRGN region, UINT flags)
{
    return ::RedrawWindow(m_hWnd, update, region, flags);
}

// The previous focus window comes back through FromHandle, so it may be a temporary wrapper.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC timerProc)
{
    return ::SetTimer(m_hWnd, id, elapse, timerProc);
}

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

// ---- relations and messages ------------------------------------------------------------
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

CWnd* CWnd::GetNextDlgGroupItem(CWnd* control, BOOL previous) const
{
    return FromHandle(::GetNextDlgGroupItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

int CWnd::MessageBox(const wchar_t* text, const wchar_t* caption, UINT type)
{
    return ::MessageBoxW(m_hWnd, text, caption, type);
}

// ---- styles, icon, menu, drawing -------------------------------------------------------
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

namespace {
BOOL ModifyWindowLong(HWND window, int index, DWORD remove, DWORD add, UINT flags)
{
    DWORD style = static_cast<DWORD>(GetWindowLongW(window, index));
    // Example: style 0x0F, remove 0x03, add 0x30 gives (0x0F & ~0x03) | 0x30 = 0x3C.
    DWORD changed = (style & ~remove) | add;
    // An unchanged value returns FALSE with neither SetWindowLongW nor SetWindowPos called.
    if (style == changed)
        return FALSE;
    SetWindowLongW(window, index, static_cast<LONG>(changed));
    // Nonzero flags add a SetWindowPos call that keeps position, size, Z order and activation, so
    // only the caller's flags take effect.
    if (flags)
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}
}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    return ModifyWindowLong(m_hWnd, GWL_STYLE, remove, add, flags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags)
{
    return ModifyWindowLong(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    return reinterpret_cast<HICON>(
        ::SendMessageW(m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }

// The wrapper is temporary and must go back through ReleaseDC; AfxDeleteTempMaps later detaches
// it, so it is never deleted with DeleteDC.
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

// A null dc releases nothing and returns 0.
int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }

// ---- default handlers ------------------------------------------------------------------
void CWnd::OnPaint() { Default(); }
// The default procedure's result is passed through as the handler's return value.
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnClose() { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }

// ---- CMenu -----------------------------------------------------------------------------
CMenu::CMenu() : m_hMenu(nullptr) {}

CMenu::~CMenu()
{
    // A menu still held is destroyed; temporary wrappers are detached beforehand, so they never
    // destroy one.
    if (m_hMenu)
        ::DestroyMenu(Detach());
}

CMenu* CMenu::FromHandle(HMENU menu)
{
    // Menus get their own temporary map, which AfxDeleteTempMaps clears with the rest.
    return AfxGetThreadState().tempMenus.Wrap(menu);
}

BOOL CMenu::Attach(HMENU menu)
{
    if (!menu)
        return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    return menu;
}

UINT CMenu::EnableMenuItem(UINT idEnableItem, UINT enable)
{
    // The system returns the item's previous state, or -1 when the item does not exist.
    return static_cast<UINT>(::EnableMenuItem(m_hMenu, idEnableItem, enable));
}

UINT CMenu::GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
