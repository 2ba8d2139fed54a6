// The wizard's second page: a progress bar over a picture while the worker thread runs the
// uninstall. Nothing on it lets the user cancel; the worker reports only by posting
// WM_UNINSTALL_PROGRESS, and the finished report hands over to the completion page.
#pragma once

#include "platform/mfc/mfc.h"
#include "ui/transparent_label.h"
#include "ui/wizard_state.h"

class UninstallerMainDialog;

// Posted to the page by itself when the worker thread could not be started.
constexpr UINT WM_WORKER_NOT_STARTED = WM_APP + 0x119;

class CDlg_UinstallDoing : public CDialog {
    DECLARE_DYNAMIC(CDlg_UinstallDoing)
public:
    explicit CDlg_UinstallDoing(UninstallerMainDialog* owner);
    ~CDlg_UinstallDoing() override;

    HANDLE m_workerThread;  // kept for the page's lifetime, never waited on or closed
    UninstallerMainDialog* m_owner;
    CProgressCtrl m_progressBar;
    // What the worker reaches: this page's window as the report target, the host's run
    // request and model list, and the sequence's own text buffer.
    WorkerContext m_workerContext;
    CBitmap m_background;
    TransparentLabel m_statusLabel;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    // Enter, Escape, Space and the close keys (Alt+F4 among them) never reach the page.
    BOOL PreTranslateMessage(MSG* msg) override;
    // Starts the worker thread once the bar is set up.
    BOOL OnInitDialog() override;

    afx_msg LRESULT OnUninstallProgress(WPARAM code, LPARAM position);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg LRESULT OnWorkerNotStarted(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};
