/*
 * Runs the single application object through one pass. The CWinApp constructor registers itself in
 * a file-wide pointer. AfxWinMain fills the module state and the object's launch fields, calls
 * InitInstance and then ExitInstance with no message loop between them, and releases the temporary
 * maps and OLE. AfxOleInit records whether OLE started, so AfxWinMain undoes it only in that case.
 */
#include "afx_thread_state.h"

#include <ole2.h>

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {
CWinApp* g_application = nullptr;
bool g_oleInitialized = false;
}  // namespace

CWinApp::CWinApp(const wchar_t* appName)
    : m_pszAppName(appName), m_hInstance(nullptr), m_lpCmdLine(nullptr), m_nCmdShow(SW_SHOWNORMAL), m_pMainWnd(nullptr)
{
    g_application = this;
}

CWinApp::~CWinApp()
{
    // Clears the pointer only while it still names this object, so destroying some other instance
    // leaves the registered one in place.
    if (g_application == this)
        g_application = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return static_cast<int>(AfxLastQuitCode()); }

CWinApp* AfxGetApp() { return g_application; }

CWnd* AfxGetMainWnd()
{
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

int AfxWinMain(HINSTANCE instance, HINSTANCE, wchar_t* commandLine, int showCommand)
{
    CWinApp* app = AfxGetApp();
    // -1 when no CWinApp object was constructed before the call.
    if (!app)
        return -1;
    AFX_MODULE_STATE* moduleState = AfxGetModuleState();
    moduleState->m_hCurrentInstanceHandle = instance;
    moduleState->m_hCurrentResourceHandle = instance;
    app->m_hInstance = instance;
    app->m_lpCmdLine = commandLine;
    app->m_nCmdShow = showCommand;

    app->InitInstance();  // either way no application loop follows
    int exitCode = app->ExitInstance();

    AfxDeleteTempMaps();
    if (g_oleInitialized) {
        OleUninitialize();
        g_oleInitialized = false;
    }
    return exitCode;
}

void AfxEnableControlContainer() {}

BOOL AfxOleInit()
{
    if (g_oleInitialized)
        return TRUE;
    g_oleInitialized = SUCCEEDED(OleInitialize(nullptr));
    return g_oleInitialized ? TRUE : FALSE;
}

BOOL AfxRegisterClass(WNDCLASSW* windowClass)
{
    WNDCLASSW existing = {};
    // A class that is already registered counts as success, so repeated calls do not fail on the
    // existing class.
    if (GetClassInfoW(windowClass->hInstance, windowClass->lpszClassName, &existing))
        return TRUE;
    return RegisterClassW(windowClass) != 0;
}
