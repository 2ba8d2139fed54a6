// A program built on the entry point of our MFC subset (library mfc_main). Its exit code
// tells the test what start-up did: 42 when every check passed, else the number of the first
// check that failed.
#include "platform/mfc/mfc.h"

namespace {

class ProbeApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        HINSTANCE self = GetModuleHandleW(nullptr);
        if (AfxGetApp() != this) failed = 1;
        else if (m_hInstance != self) failed = 2;
        else if (AfxGetInstanceHandle() != self || AfxGetResourceHandle() != self) failed = 3;
        else if (!AfxOleInit()) failed = 4;
        else if (!CheckMainWindowIsForgotten()) failed = 5;
        initCalls += 1;
        return FALSE;
    }

    int ExitInstance() override
    {
        if (!failed && initCalls != 1) failed = 6;
        if (!failed && CWinApp::ExitInstance() != 0) failed = 7;  // no WM_QUIT was taken
        return failed ? failed : 42;
    }

private:
    bool CheckMainWindowIsForgotten()
    {
        HWND window = CreateWindowExW(0, L"STATIC", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      m_hInstance, nullptr);
        CWnd main;
        if (!main.SubclassWindow(window))
            return false;
        m_pMainWnd = &main;
        main.DestroyWindow();
        return m_pMainWnd == nullptr;
    }

    int failed = 0;
    int initCalls = 0;
};

ProbeApp theApp;

}  // namespace
