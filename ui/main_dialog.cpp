/*
 * The wizard's host dialog. Its constructor loads the setup description, suite values, model list
 * and language libraries before any window exists. Pages are made lazily, once each, and call back
 * ShowProgressPage and ShowCompletionPage. Those methods set the page state first, so that
 * OnClose, usually reached through a WM_CLOSE posted by a page, knows whether to ask, refuse or
 * close. Closing in the finished state also starts the exit script when the completion page set
 * the flag.
 */
#include "main_dialog.h"

#include "app/environment_gate.h"
#include "app/localized_text.h"
#include "app/suite_values.h"
#include "base/trace.h"
#include "res/resource_ids.h"
#include "setup/setup_description.h"
#include "ui/complete_page.h"
#include "ui/confirm_page.h"
#include "cleanup/exit_script.h"
#include "ui/page_appearance.h"
#include "ui/progress_page.h"

#include <cwchar>

namespace {

constexpr wchar_t kTracePageNotCreated[] = L"A wizard page could not be created, the wizard closes";

}  // namespace

UninstallerMainDialog::UninstallerMainDialog()
    : CDialog(IDD_HOST, nullptr),
      m_hIcon(LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_APP))),
      m_resources()
{
    // ExitProcess(1) ends the process before any window is made, so nothing after this runs.
    if (!LoadSetupDescription())
        ExitProcess(1);
    ReadSuiteValues();
    BuildSuiteModelList(m_models);
    LoadLanguageResources(m_resources);
}

UninstallerMainDialog::~UninstallerMainDialog()
{
    // The pages are deleted before the libraries are released, because the libraries go last.
    delete m_confirmPage;
    m_confirmPage = nullptr;
    delete m_progressPage;
    m_progressPage = nullptr;
    delete m_completePage;
    m_completePage = nullptr;
    ReleaseResourceLibraries(m_resources);
}

BEGIN_MESSAGE_MAP(UninstallerMainDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_CLOSE()
END_MESSAGE_MAP()

UserQuestion::UserQuestion(UINT textId)
{
    LoadLocalizedText(IDS_SUITE_NAME, caption);
    LoadLocalizedText(textId, text);
}

UINT UninstallerMainDialog::LanguageBoxStyle() const
{
    // Only the exact name "Arabic" gets right-to-left bits; any other name, such as "Hebrew", gets
    // 0.
    return wcscmp(m_resources.languageName, L"Arabic") == 0 ? (MB_RIGHT | MB_RTLREADING) : 0;
}

int UninstallerMainDialog::AskUser(CWnd* asker, const UserQuestion& question, UINT buttons) const
{
    return asker->MessageBox(question.text, question.caption, buttons | LanguageBoxStyle());
}

int UninstallerMainDialog::AskUser(CWnd* asker, UINT textId, UINT buttons) const
{
    // The question is built at the call, so its texts come from the library as it is at that
    // moment.
    return AskUser(asker, UserQuestion(textId), buttons);
}

BOOL UninstallerMainDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!CheckEnvironment(m_hWnd, m_resources.languageName)) {
        // A failed check ends the dialog before any page is made; the TRUE that follows is only
        // the required return value.
        OnOK();
        return TRUE;
    }
    SetWindowText(SuiteTitle);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // Setting the confirm state here keeps Close enabled and makes a close ask the question.
    MoveToPageState(PAGE_CONFIRM);
    if (!m_confirmPage) {
        m_confirmPage = new CDlg_Unistall(this);
        m_confirmPage->Create(IDD_CONFIRM_PAGE, this);
    }
    ShowPageInHost(this, m_confirmPage);
    return TRUE;
}

void UninstallerMainDialog::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect client;
    GetClientRect(&client);
    // Centres the icon in the minimized window; for example, a client 36 wide with a 32-wide icon
    // gives (36 - 32 + 1) / 2 = 2.
    int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR UninstallerMainDialog::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void UninstallerMainDialog::OnClose()
{
    switch (m_pageState) {
    case PAGE_CONFIRM:
        // Only OK closes the dialog; Cancel leaves the confirm page as it was.
        if (AskUser(this, IDS_CLOSE_QUESTION, MB_OKCANCEL) == IDOK)
            CDialog::OnClose();
        break;
    case PAGE_RUNNING:
        break;  // the uninstall cannot be interrupted
    case PAGE_FINISHED:
        // The dialog is ended first, and the exit script is started afterwards; the flag is set
        // only by a full uninstall's finish button.
        CDialog::OnClose();
        if (m_exitScriptFlag)
            RunExitScript();
        break;
    }
}

void UninstallerMainDialog::RunExitScript()
{
    // The marker and the script stay open until the process ends: the script waits for that.
    static ExitScriptHolds holds;
    WriteAndStartExitScript(holds);
}

void UninstallerMainDialog::MoveToPageState(PageState state)
{
    m_pageState = state;
    CMenu* systemMenu = GetSystemMenu(FALSE);
    if (systemMenu)
        systemMenu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | (state == PAGE_RUNNING ? MF_GRAYED : MF_ENABLED));
}

void UninstallerMainDialog::ShowProgressPage()
{
    // The state is set before the page exists; if the page cannot be made, CloseForMissingPage
    // moves on to finished.
    MoveToPageState(PAGE_RUNNING);
    if (!m_progressPage) {
        m_progressPage = new CDlg_UinstallDoing(this);
        if (!m_progressPage->Create(IDD_PROGRESS_PAGE, this)) {
            // No page, so no worker: as when the worker cannot start, nothing was removed.
            delete m_progressPage;
            m_progressPage = nullptr;
            CloseForMissingPage(IDS_UNINSTALL_NOT_STARTED);
            return;
        }
    }
    ShowPageInHost(this, m_progressPage);
}

void UninstallerMainDialog::ShowCompletionPage()
{
    MoveToPageState(PAGE_FINISHED);
    if (!m_completePage) {
        m_completePage = new Cdlg_UnistallComplete(this);
        if (!m_completePage->Create(IDD_COMPLETE_PAGE, this)) {
            delete m_completePage;
            m_completePage = nullptr;
            // The uninstall has already run, so the box shows the completion page's own message
            // text instead of the page.
            CloseForMissingPage(IDS_COMPLETE_MESSAGE);
            return;
        }
    }
    ShowPageInHost(this, m_completePage);
}

void UninstallerMainDialog::CloseForMissingPage(UINT textId)
{
    Trace(kTracePageNotCreated);
    // Clearing the flag and moving to finished makes the posted WM_CLOSE close the dialog at once,
    // without a question, without being ignored as in the running state, and without an exit
    // script.
    m_exitScriptFlag = 0;
    MoveToPageState(PAGE_FINISHED);
    AskUser(this, textId, MB_OK | MB_ICONERROR);
    PostMessage(WM_CLOSE, 0, 0);
}
