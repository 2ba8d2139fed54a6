#include "probe_dialog.h"

namespace {
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT_PTR kSafetyTimer = 2;
}  // namespace

BEGIN_MESSAGE_MAP(ProbeButton, CButton)
    ON_MESSAGE(WM_PROBE_PING, &ProbeButton::OnPing)
END_MESSAGE_MAP()

void DrawnButton::PreSubclassWindow()
{
    styleSeenBeforeSubclass = GetStyle();
    procWasOursBeforeSubclass = GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc);
    ModifyStyle(0, BS_OWNERDRAW);
}

void DrawnButton::DrawItem(LPDRAWITEMSTRUCT drawItem)
{
    ++draws;
    drawnControlId = drawItem->CtlID;
    drawnWindow = drawItem->hwndItem;
    CDC* dc = CDC::FromHandle(drawItem->hDC);
    dc->FillSolidRect(&drawItem->rcItem, RGB(0, 128, 0));
}

BEGIN_MESSAGE_MAP(ColorLabel, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

HBRUSH ColorLabel::CtlColor(CDC* dc, UINT ctlType)
{
    ++calls;
    lastCtlType = ctlType;
    dc->SetBkMode(TRANSPARENT);
    return brush;
}

IMPLEMENT_DYNAMIC(ProbeDialog, CDialog)

BEGIN_MESSAGE_MAP(ProbeDialog, CDialog)
    ON_BN_CLICKED(IDC_ACTION, &ProbeDialog::OnAction)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_PROBE_ADD, &ProbeDialog::OnAdd)
    ON_NOTIFY(NM_CLICK, IDC_LIST, &ProbeDialog::OnListClick)
END_MESSAGE_MAP()

void ProbeDialog::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ACTION, action);
    DDX_Control(dx, IDC_DRAWN, drawn);
    DDX_Control(dx, IDC_LIST, list);
    DDX_Control(dx, IDC_PROGRESS, progress);
    DDX_Control(dx, IDC_LABEL, label);
}

BOOL ProbeDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    ++initCalls;
    SetTimer(kTickTimer, 20);
    SetTimer(kSafetyTimer, 5000);
    if (onInit)
        onInit(*this);
    return TRUE;
}

void ProbeDialog::TickAgain() { SetTimer(kTickTimer, 20); }

void ProbeDialog::OnTimer(UINT_PTR id)
{
    if (id == kSafetyTimer) {
        EndDialog(kTimedOut);
    } else if (id == kTickTimer) {
        KillTimer(kTickTimer);  // a nested modal loop must not run the tick again
        // The first tick is for a dialog that is up. On a busy machine the tick can come due
        // before the modal loop was ever idle: a pending timer keeps it from showing and
        // painting the dialog. Such a tick waits for it, a while (a dialog never shown is
        // still ticked, late, for the test to see).
        const int kTicksBeforeShownLimit = 50;
        if (!ticked_ && !IsWindowVisible() && ticksBeforeShown_ < kTicksBeforeShownLimit) {
            ++ticksBeforeShown_;
            TickAgain();
            return;
        }
        ticked_ = true;
        if (onTick)
            onTick(*this);
    }
}

BOOL ProbeDialog::PreTranslateMessage(MSG* msg)
{
    if (seen)
        seen->push_back({name, msg->message, msg->hwnd, msg->wParam});
    if (consumeDialogKeys && msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void ProbeDialog::OnOK()
{
    ++okCalls;
    CDialog::OnOK();
}

void ProbeDialog::OnCancel()
{
    ++cancelCalls;
    CDialog::OnCancel();
}

BOOL ProbeDialog::OnEraseBkgnd(CDC* dc)
{
    ++erases;
    return CDialog::OnEraseBkgnd(dc);  // the dialog's own background
}

LRESULT ProbeDialog::OnAdd(WPARAM wParam, LPARAM lParam)
{
    addedValue = static_cast<LPARAM>(wParam) + lParam;
    return 77;
}

void ProbeDialog::OnListClick(NMHDR*, LRESULT* result)
{
    ++listClicks;
    *result = 5;
}

BOOL ChildDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    ++initCalls;
    return TRUE;
}

BOOL ChildDialog::PreTranslateMessage(MSG* msg)
{
    if (seen)
        seen->push_back({"child", msg->message, msg->hwnd, msg->wParam});
    return CDialog::PreTranslateMessage(msg);
}
