#include "uninstaller_app.h"

#include "app/constants.h"
#include "app/installed_place.h"
#include "app/removal_guard.h"
#include "base/handle_guards.h"
#include "base/library_search.h"
#include "base/system_library.h"
#include "base/trace.h"
#include "sequence/uninstall_sequence.h"
#include "ui/main_dialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

UninstallerApp theApp;

namespace {

// Trace line written when the command line cannot be split.
constexpr wchar_t kTraceCommandLineSplitFailed[] = L"Uninstall: the command line could not be split";

// Lets the host's template name kPrivateWindowClass: a copy of the system dialog class,
// so that a second start can find the running wizard by its class.
void RegisterPrivateWindowClass()
{
    WNDCLASSW windowClass = {};
    GetClassInfoW(AfxGetResourceHandle(), kBaseWindowClass, &windowClass);
    windowClass.lpszClassName = kPrivateWindowClass;
    AfxRegisterClass(&windowClass);
}

using CommandLineSplitFunction = LPWSTR*(WINAPI*)(LPCWSTR, int*);

// The command line split as the shell splits it (CommandLineToArgvW); null when it cannot be.
// Nothing else of the shell library serves start-up or the first page, and it is a large one:
// it is loaded for this and released at once (the removal steps load it again when they run).
// The array lives in the process's local heap, after the library has gone too.
LPWSTR* SplitCommandLine(int& argumentCount)
{
    LPWSTR* arguments = nullptr;
    argumentCount = 0;
    ScopedModule shell(LoadSystemLibrary(L"shell32.dll"));
    if (shell.valid()) {
        auto split = reinterpret_cast<CommandLineSplitFunction>(
            reinterpret_cast<void*>(GetProcAddress(shell.get(), "CommandLineToArgvW")));
        if (split != nullptr)
            arguments = split(GetCommandLineW(), &argumentCount);
    }
    return arguments;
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

UninstallerApp::UninstallerApp()
{
    // Before anything is loaded at run time: the application object is made before the
    // program's entry point runs.
    RestrictLibrarySearchToSystemFolder();
}

BOOL UninstallerApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    AfxOleInit();

    int argumentCount = 0;
    LPWSTR* arguments = SplitCommandLine(argumentCount);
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

    // One removal at a time across sessions: a console run (as SYSTEM in session 0, or in
    // another user's session) holds it, and this wizard ends as a second start would.
    RemovalGuard guard;
    if (AcquireRemovalGuard(DefaultRemovalGuardPlaces(), guard) != RemovalGuardResult::kTaken) {
        BringRunningWizardToFront();
        if (mutex)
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
    }  // the host is destroyed before the mutex and the guard are released

    ReleaseRemovalGuard(guard);
    if (mutex)
        CloseHandle(mutex);
    return FALSE;
}
