// The host window of the wizard: owns the setup readings made at start-up, the language and
// picture libraries, the run request and the three pages, of which it shows one at a time.
#pragma once

#include "app/environment_probe.h"
#include "platform/mfc/mfc.h"
#include "ui/wizard_state.h"

class CDlg_Unistall;
class CDlg_UinstallDoing;
class Cdlg_UnistallComplete;

class UninstallerMainDialog : public CDialog {
public:
    // Loads the setup description (the process ends with exit code 1 when it cannot),
    // the suite's title and scanner flag, the model list and the resource libraries.
    UninstallerMainDialog();
    ~UninstallerMainDialog() override;

    // Greys the Close item of the system menu and shows the progress page, which starts
    // the worker when it is first made.
    void ShowProgressPage();
    // Enables the Close item again and shows the completion page.
    void ShowCompletionPage();
    // Writes the exit script into the temporary folder and starts it (after a full uninstall,
    // when the wizard closes).
    void RunExitScript();

    // Message-box style bits of the user-interface language (right-to-left for Arabic).
    UINT LanguageBoxStyle() const;

    HICON m_hIcon;
    SuiteModelList m_models;
    ResourceLibraries m_resources;  // driver-resource flag, language name, both libraries
    CDlg_Unistall* m_confirmPage = nullptr;
    CDlg_UinstallDoing* m_progressPage = nullptr;
    Cdlg_UnistallComplete* m_completePage = nullptr;
    int m_exitScriptFlag = 0;
    RunRequest m_request;  // mode flag 1 (full uninstall), no printer chosen
    PageState m_pageState = PAGE_CONFIRM;
    // The uninstall thread that the progress page starts with its WorkerContext; the
    // application sets it. Without one the page tells that the uninstall could not start.
    LPTHREAD_START_ROUTINE m_workerProcedure = nullptr;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    void SetCloseItem(UINT enable);
};
