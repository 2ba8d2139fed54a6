/*
 * Runs dialogs from resource templates. CreateFromTemplate loads the template from the resource
 * module and creates the window with the creation hook set, so the object is attached before
 * AfxDlgProc passes WM_INITDIALOG to OnInitDialog. DoModal wraps this in disabling the owner,
 * running the modal loop and destroying the window. Create leaves a modeless window alive, and
 * EndDialog ends whichever kind is running.
 */
#include "afx_dialog.h"

#include "afx_thread_state.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace {

// The dialog procedure behind the class's DefDlgProc: only WM_INITDIALOG is ours here, every
// other message has already passed the object's message map on its way in.
INT_PTR CALLBACK AfxDlgProc(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    // The creation hook already attached the window to this object, so the permanent map finds it;
    // with no CDialog there, TRUE lets the system set the default focus.
    CDialog* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(window));
    return dialog ? dialog->OnInitDialog() : TRUE;
}

const DLGTEMPLATE* LoadDialogTemplate(UINT templateId)
{
    HINSTANCE resources = AfxGetResourceHandle();
    HRSRC found = FindResourceW(resources, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!found)
        return nullptr;
    HGLOBAL loaded = LoadResource(resources, found);
    if (!loaded)
        return nullptr;
    return static_cast<const DLGTEMPLATE*>(LockResource(loaded));
}

// The top-level window above `window` (itself when it is not a child).
HWND TopLevelOf(HWND window)
{
    // Climbs parents while the style has WS_CHILD, so a page inside a host resolves to the host's
    // top-level window.
    while (window && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
        window = GetParent(window);
    return window;
}

}  // namespace

CDialog::CDialog() : m_nIDTemplate(0), m_pParentWnd(nullptr) {}
CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

BOOL CDialog::CreateFromTemplate(HWND parent)
{
    const DLGTEMPLATE* dialogTemplate = LoadDialogTemplate(m_nIDTemplate);
    if (!dialogTemplate)
        return FALSE;
    // Hooked only around this call, so the new window is attached to this object before
    // WM_INITDIALOG arrives.
    AfxHookWindowCreate(this);
    HWND window = CreateDialogIndirectParamW(AfxGetInstanceHandle(), dialogTemplate, parent, &AfxDlgProc, 0);
    AfxUnhookWindowCreate();
    if (!window && m_hWnd && !::IsWindow(m_hWnd))
        Detach();  // made and lost during creation without telling us
    // Success requires the returned handle to be the one attached to this object.
    return window != nullptr && m_hWnd == window;
}

INT_PTR CDialog::DoModal()
{
    if (m_hWnd)
        return -1;
    HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!parent) {
        CWnd* mainWindow = AfxGetMainWnd();
        if (mainWindow && mainWindow != this)
            parent = mainWindow->m_hWnd;
    }
    HWND owner = TopLevelOf(parent);
    bool enableOwner = false;
    // The owner is disabled only when it was enabled and is re-enabled only in that case, so an
    // owner disabled elsewhere stays disabled.
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        enableOwner = true;
    }

    m_nModalResult = -1;
    // Set before creation, so an EndDialog called during OnInitDialog can end the dialog before
    // the loop starts.
    m_nFlags |= WF_CONTINUEMODAL;
    if (CreateFromTemplate(owner) && (m_nFlags & WF_CONTINUEMODAL))
        RunModalLoop();
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);

    // Hidden before the owner is re-enabled and reactivated, so activation returns to the owner
    // rather than to another window.
    if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    if (enableOwner)
        ::EnableWindow(owner, TRUE);
    if (owner && m_hWnd && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(owner);
    DestroyWindow();
    return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    if (m_hWnd)
        return FALSE;
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    return CreateFromTemplate(parent ? parent->m_hWnd : nullptr);
}

void CDialog::EndDialog(int result)
{
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL))
        EndModalLoop(result);
    else
        m_nModalResult = result;
    if (m_hWnd)
        ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed UpdateData(TRUE) keeps the dialog open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    if (CWnd::PreTranslateMessage(msg))
        return TRUE;
    bool keyboard = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
    bool mouse = msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST;
    // Only keyboard and mouse messages reach IsDialogMessageW; all others are left for normal
    // dispatch.
    if (!keyboard && !mouse)
        return FALSE;
    return ::IsDialogMessageW(m_hWnd, msg);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // Skips a control that is already attached, so each later UpdateData leaves its subclassing as
    // it is.
    if (control.m_hWnd)
        return;
    HWND item = dx->PrepareCtrl(id);
    if (item)
        control.SubclassWindow(item);
}
