#include "uninstaller_app.h"

#include "app/constants.h"
#include "app/installed_place.h"
#include "base/trace.h"
#include "sequence/uninstall_sequence.h"
#include "ui/main_dialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

UninstallerApp theApp;

namespace {

// Lets the host's template name kPrivateWindowClass: a copy of the system dialog class,
// so that a second start can find the running wizard by its class.
void RegisterPrivateWindowClass()
{
    WNDCLASSW windowClass = {};
    GetClassInfoW(AfxGetResourceHandle(), kBaseWindowClass, &windowClass);
    windowClass.lpszClassName = kPrivateWindowClass;
    AfxRegisterClass(&windowClass);
}

}  // namespace

void BringRunningWizardToFront()
{
    HWND running = FindWindowW(kPrivateWindowClass, nullptr);
    if (!running)
        return;
    HWND popup = GetLastActivePopup(running);
    if (IsIconic(running))
        ShowWindow(running, SW_RESTORE);
    SetForegroundWindow(popup);
}

BOOL UninstallerApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    AfxOleInit();

    int argumentCount = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &argumentCount);
    if (!arguments) {
        Trace(kTraceCommandLineSplitFailed);
        return FALSE;
    }
    Trace(GetCommandLineW());
    if (argumentCount > 1 && _wcsicmp(arguments[1], kStartupDelaySwitch) == 0)
        Sleep(200);
    LocalFree(arguments);

    if (!RunsFromInstalledLocation(m_hInstance))
        return FALSE;

    HANDLE mutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutex);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        BringRunningWizardToFront();
        CloseHandle(mutex);
        return FALSE;
    }

    RegisterPrivateWindowClass();
    {
        UninstallerMainDialog host;
        host.m_workerProcedure = &UninstallWorker;
        m_pMainWnd = &host;
        host.DoModal();
        m_pMainWnd = nullptr;
    }  // the host is destroyed before the mutex is released

    if (mutex)
        CloseHandle(mutex);
    return FALSE;
}
