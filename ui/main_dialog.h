// The host window of the wizard: owns the setup readings made at start-up, the language and
// picture libraries, the run request and the three pages, of which it shows one at a time.
#pragma once

#include "app/environment_probe.h"
#include "platform/mfc/mfc.h"
#include "ui/wizard_state.h"

class CDlg_Unistall;
class CDlg_UinstallDoing;
class Cdlg_UnistallComplete;

// A question to the user: the suite's name as the caption and a text of the language library,
// both read when it is made (before anything lets the library go).
struct UserQuestion {
    wchar_t caption[1024] = {};
    wchar_t text[1024] = {};
    explicit UserQuestion(UINT textId);
};

class UninstallerMainDialog : public CDialog {
public:
    // Loads the setup description (the process ends with exit code 1 when it cannot),
    // the suite's title and scanner flag, the model list and the resource libraries.
    UninstallerMainDialog();
    ~UninstallerMainDialog() override;

    // Sets the page state with the Close item of the system menu that goes with it: grey
    // while the uninstall runs (it cannot be interrupted), enabled otherwise.
    void MoveToPageState(PageState state);
    // Moves to the running state and shows the progress page, which starts the worker when
    // it is first made. A page that cannot be made is told and ends the wizard.
    void ShowProgressPage();
    // Moves to the finished state and shows the completion page.
    void ShowCompletionPage();
    // Writes the exit script into a folder of its own that only administrators can write, and
    // starts it (after a full uninstall, when the wizard closes).
    void RunExitScript();

    // Shows the question in a message box over `asker` with `buttons`, in the reading order
    // of the user-interface language; returns the button chosen.
    int AskUser(CWnd* asker, const UserQuestion& question, UINT buttons) const;
    int AskUser(CWnd* asker, UINT textId, UINT buttons) const;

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
    // Message-box style bits of the user-interface language (right-to-left for Arabic).
    UINT LanguageBoxStyle() const;
    // A page that cannot be made (a language library without its template): the box with
    // textId, then the wizard closes, without exit script.
    void CloseForMissingPage(UINT textId);
};
