/*
 * Shows the uninstall progress page and runs the worker thread behind it. OnInitDialog loads the
 * background picture and status text, sets the bar to 0..100, points the worker context at this
 * window and starts the thread with the owner's worker procedure. The worker posts
 * WM_UNINSTALL_PROGRESS, which moves the bar or, with the finished code, hides the page and opens
 * the completion page. If no thread starts, a posted WM_WORKER_NOT_STARTED reports this and closes
 * the wizard.
 */
#include "progress_page.h"

#include "base/trace.h"
#include "res/resource_ids.h"
#include "ui/main_dialog.h"
#include "ui/page_appearance.h"
#include "ui/page_input_filter.h"

#include <commctrl.h>

namespace {

constexpr wchar_t kTraceWorkerNotStarted[] = L"The uninstall thread could not be started";

}  // namespace

IMPLEMENT_DYNAMIC(CDlg_UinstallDoing, CDialog)

BEGIN_MESSAGE_MAP(CDlg_UinstallDoing, CDialog)
    ON_MESSAGE(WM_UNINSTALL_PROGRESS, &CDlg_UinstallDoing::OnUninstallProgress)
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_WORKER_NOT_STARTED, &CDlg_UinstallDoing::OnWorkerNotStarted)
END_MESSAGE_MAP()

CDlg_UinstallDoing::CDlg_UinstallDoing(UninstallerMainDialog* owner)
    : CDialog(IDD_PROGRESS_PAGE, owner),
      m_workerThread(nullptr),
      m_owner(owner),
      m_statusLabel(RGB(0, 0, 0), TransparentLabel::kTransparentBackground)
{
    // The context points into the owner, so the owner's request and model list must stay in place
    // for as long as the worker can read them.
    m_workerContext.request = &owner->m_request;
    m_workerContext.models = &owner->m_models;
}

CDlg_UinstallDoing::~CDlg_UinstallDoing() = default;

void CDlg_UinstallDoing::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PROGRESS_BAR, m_progressBar);
    DDX_Control(dx, IDC_PROGRESS_STATUS, m_statusLabel);
}

BOOL CDlg_UinstallDoing::PreTranslateMessage(MSG* msg)
{
    if (IsPageInputConsumed(msg, false))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

BOOL CDlg_UinstallDoing::OnInitDialog()
{
    CDialog::OnInitDialog();
    LoadPageBitmaps(m_owner->m_resources, [this] {
        m_background.DeleteObject();
        m_background.LoadBitmap(IDB_PROGRESS_BACKGROUND);
    });
    const ControlText texts[] = {{&m_statusLabel, IDS_PROGRESS_STATUS}};
    ApplyControlTexts(texts);

    ::SendMessageW(m_progressBar.m_hWnd, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    ::SendMessageW(m_progressBar.m_hWnd, PBM_SETSTEP, 1, 0);
    ::SendMessageW(m_progressBar.m_hWnd, PBM_SETPOS, 0, 0);

    // Set only here because the window exists only now; it must be in place before CreateThread,
    // since the worker posts every report to it.
    m_workerContext.reportTarget = m_hWnd;
    DWORD threadId = 0;
    // Without a worker procedure no thread is created, and the page takes the same path as a
    // failed CreateThread.
    if (m_owner->m_workerProcedure)
        m_workerThread = CreateThread(nullptr, 0, m_owner->m_workerProcedure, &m_workerContext, 0, &threadId);
    if (!m_workerThread) {
        // No report will ever come: say so once the page is on screen.
        Trace(kTraceWorkerNotStarted);
        PostMessage(WM_WORKER_NOT_STARTED, 0, 0);
    }
    return TRUE;
}

LRESULT CDlg_UinstallDoing::OnUninstallProgress(WPARAM code, LPARAM position)
{
    // Any other code is ignored; the bar's 0..100 range matches the percent carried in position.
    if (code == UNINSTALL_PROGRESS_POSITION) {
        ::SendMessageW(m_progressBar.m_hWnd, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    } else if (code == UNINSTALL_PROGRESS_FINISHED) {
        ShowWindow(SW_HIDE);
        m_owner->ShowCompletionPage();
    }
    return 0;
}

BOOL CDlg_UinstallDoing::OnEraseBkgnd(CDC* dc)
{
    return PaintPageBackground(dc, this, m_background);
}

LRESULT CDlg_UinstallDoing::OnWorkerNotStarted(WPARAM, LPARAM)
{
    // Nothing was removed: no completion page, no exit script; the wizard may close again.
    const UserQuestion notice(IDS_UNINSTALL_NOT_STARTED);
    m_statusLabel.SetWindowText(notice.text);
    m_owner->MoveToPageState(PAGE_FINISHED);
    m_owner->m_exitScriptFlag = 0;
    m_owner->AskUser(this, notice, MB_OK | MB_ICONERROR);
    m_owner->PostMessage(WM_CLOSE, 0, 0);
    return 0;
}
