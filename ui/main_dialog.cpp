#include "main_dialog.h"

#include "app/environment_gate.h"
#include "app/localized_text.h"
#include "app/suite_values.h"
#include "res/resource_ids.h"
#include "setup/setup_description.h"

#include <cwchar>

UninstallerMainDialog::UninstallerMainDialog()
    : CDialog(IDD_HOST, nullptr),
      m_hIcon(LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_APP))),
      m_resources()
{
    if (!LoadSetupDescription())
        ExitProcess(1);
    ReadSuiteValues();
    BuildSuiteModelList(m_models);
    LoadLanguageResources(m_resources);
}

UninstallerMainDialog::~UninstallerMainDialog()
{
    // The pages arrive with the wizard's pages; the host owns whichever exist.
    if (m_resources.languageLibrary) {
        FreeLibrary(m_resources.languageLibrary);
        m_resources.languageLibrary = nullptr;
    }
    if (m_resources.driverLibrary) {
        FreeLibrary(m_resources.driverLibrary);
        m_resources.driverLibrary = nullptr;
    }
}

BEGIN_MESSAGE_MAP(UninstallerMainDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_CLOSE()
END_MESSAGE_MAP()

UINT UninstallerMainDialog::LanguageBoxStyle() const
{
    return wcscmp(m_resources.languageName, L"Arabic") == 0 ? (MB_RIGHT | MB_RTLREADING) : 0;
}

BOOL UninstallerMainDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!CheckEnvironment(m_hWnd, m_resources.languageName)) {
        OnOK();
        return TRUE;
    }
    SetWindowText(SuiteTitle);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    m_pageState = PAGE_CONFIRM;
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
    wchar_t caption[1024] = {};
    wchar_t question[1024] = {};
    switch (m_pageState) {
    case PAGE_CONFIRM:
        LoadLocalizedText(156, caption);
        LoadLocalizedText(309, question);
        if (MessageBox(question, caption, MB_OKCANCEL | LanguageBoxStyle()) == IDOK)
            CDialog::OnClose();
        break;
    case PAGE_RUNNING:
        break;  // the uninstall cannot be interrupted
    case PAGE_FINISHED:
        CDialog::OnClose();
        break;
    }
}
