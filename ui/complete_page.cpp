#include "complete_page.h"

#include "app/environment_probe.h"
#include "cleanup/files_folders.h"
#include "res/resource_ids.h"
#include "ui/main_dialog.h"
#include "ui/page_appearance.h"

IMPLEMENT_DYNAMIC(Cdlg_UnistallComplete, CDialog)

BEGIN_MESSAGE_MAP(Cdlg_UnistallComplete, CDialog)
    ON_BN_CLICKED(IDOK, &Cdlg_UnistallComplete::OnFinish)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

Cdlg_UnistallComplete::Cdlg_UnistallComplete(UninstallerMainDialog* owner)
    : CDialog(IDD_COMPLETE_PAGE, owner),
      m_owner(owner),
      m_messageLabel(RGB(0, 0, 0), TransparentLabel::kTransparentBackground)
{
}

Cdlg_UnistallComplete::~Cdlg_UnistallComplete() = default;

void Cdlg_UnistallComplete::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_COMPLETE_MESSAGE, m_messageLabel);
    DDX_Control(dx, IDOK, m_finishButton);
}

BOOL Cdlg_UnistallComplete::OnInitDialog()
{
    CDialog::OnInitDialog();
    LoadPageBitmaps(m_owner->m_resources, [this] {
        m_background.DeleteObject();
        m_background.LoadBitmap(IDB_PROGRESS_BACKGROUND);
        m_finishButton.LoadSkin(IDB_BUTTON_NORMAL, IDB_BUTTON_PRESSED, IDB_BUTTON_HOVER, IDB_BUTTON_DISABLED);
    });
    const ControlText texts[] = {
        {&m_messageLabel, IDS_COMPLETE_MESSAGE},
        {&m_finishButton, IDS_FINISH},
    };
    ApplyControlTexts(texts);
    return TRUE;
}

void Cdlg_UnistallComplete::OnCancel() {}

BOOL Cdlg_UnistallComplete::OnEraseBkgnd(CDC* dc)
{
    return PaintPageBackground(dc, this, m_background);
}

void Cdlg_UnistallComplete::OnFinish()
{
    // Read now: the language library goes with the suite's system folder, before the question.
    const UserQuestion question(IDS_RESTART_QUESTION);
    if (m_owner->m_request.modeFlag == 0) {
        m_owner->m_exitScriptFlag = 0;
        m_owner->PostMessage(WM_CLOSE, 0, 0);
        return;
    }
    m_owner->m_exitScriptFlag = 1;
    // Delivered by the question's own message loop: the host closes and starts the exit
    // script while the question is still on screen.
    m_owner->PostMessage(WM_CLOSE, 0, 0);
    RemoveSuiteSystemFolder();
    if (m_owner->AskUser(this, question, MB_OKCANCEL) == IDOK)
        RestartWindows();
}

void Cdlg_UnistallComplete::RemoveSuiteSystemFolder()
{
    // Templates, texts and pictures are no longer needed (every page has its pictures by now),
    // and held, the libraries would keep their files and the folders above them.
    ReleaseResourceLibraries(m_owner->m_resources);
    RemoveSuiteFolderBelowSystem();
}

int Cdlg_UnistallComplete::RestartWindows()
{
    WindowsVersionReading version;
    if (!ReadWindowsVersion(version))
        return 0;
    if (version.platform == VER_PLATFORM_WIN32_NT) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return 0;
        TOKEN_PRIVILEGES privileges = {};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0);
    return 1;
}
