#include "app/removal_guard.h"

#include "base/bounded_text.h"
#include "base/trace.h"

#include <sddl.h>

namespace {

// Administrators and SYSTEM, full access; owned by Administrators; nothing inherited.
constexpr wchar_t kGuardSecurity[] = L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)";
constexpr wchar_t kBoundaryName[] = L"Vellix.PrinterSuite.Uninstaller";
constexpr wchar_t kNamespaceAlias[] = L"VellixSuiteUninstall";
constexpr wchar_t kMutexName[] = L"VellixSuiteUninstall\\RemovalGuard";
constexpr wchar_t kLockFileName[] = L"\\VellixSuiteUninstall.lock";
// A namespace or lock file that is being let go by a run that ends is asked again this many
// times, this far apart: about half a second in all, never more.
constexpr int kAttempts = 5;
constexpr DWORD kPauseMs = 100;

enum class Outcome { kTaken, kHeld, kUnavailable };

void TraceError(const wchar_t* line, DWORD error)
{
    Trace(line);
    TraceFormat(L"%lu", error);
}

// Creates the namespace, or opens it when a run of ours made it first; null with the error when
// neither can be done. A namespace that vanishes between the two calls is made again.
HANDLE MakeOrOpenNamespace(const RemovalGuardPlaces& places, SECURITY_ATTRIBUTES& security, HANDLE boundary,
                           DWORD& error)
{
    HANDLE made = nullptr;
    for (int attempt = 0; attempt < kAttempts && made == nullptr; ++attempt) {
        if (attempt > 0)
            Sleep(kPauseMs);
        made = CreatePrivateNamespaceW(&security, boundary, places.namespaceAlias);
        if (made != nullptr)
            break;
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            break;
        made = OpenPrivateNamespaceW(boundary, places.namespaceAlias);
        if (made == nullptr) {
            error = GetLastError();
            if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND && error != ERROR_NOT_FOUND)
                break;  // there, but not to be opened: not one of ours
        }
    }
    return made;
}

Outcome TakeNamespaceMutex(const RemovalGuardPlaces& places, SECURITY_ATTRIBUTES& security, RemovalGuard& guard)
{
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof(administrators);
    DWORD error = ERROR_SUCCESS;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
        TraceError(kTraceGuardNamespaceUnavailable, GetLastError());
        return Outcome::kUnavailable;
    }
    // Only a process with the Administrators group in effect can make or open a namespace of
    // this boundary: no ordinary user can make it first.
    guard.boundary = CreateBoundaryDescriptorW(places.boundaryName, 0);
    if (guard.boundary == nullptr) {
        TraceError(kTraceGuardNamespaceUnavailable, GetLastError());
        return Outcome::kUnavailable;
    }
    if (!AddSIDToBoundaryDescriptor(&guard.boundary, administrators)) {
        TraceError(kTraceGuardNamespaceUnavailable, GetLastError());
        return Outcome::kUnavailable;
    }
    guard.privateNamespace = MakeOrOpenNamespace(places, security, guard.boundary, error);
    if (guard.privateNamespace == nullptr) {
        TraceError(kTraceGuardNamespaceUnavailable, error);
        return Outcome::kUnavailable;
    }
    guard.mutex = CreateMutexW(&security, FALSE, places.mutexName);
    if (guard.mutex == nullptr) {
        TraceError(kTraceGuardNamespaceUnavailable, GetLastError());
        return Outcome::kUnavailable;
    }
    // Owned at once, or abandoned by a run that ended without letting it go (ours now): taken.
    DWORD waited = WaitForSingleObject(guard.mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        return Outcome::kTaken;
    CloseHandle(guard.mutex);
    guard.mutex = nullptr;
    if (waited == WAIT_TIMEOUT)
        return Outcome::kHeld;
    TraceError(kTraceGuardNamespaceUnavailable, GetLastError());
    return Outcome::kUnavailable;
}

Outcome TakeLockFile(const RemovalGuardPlaces& places, SECURITY_ATTRIBUTES& security, RemovalGuard& guard)
{
    DWORD error = ERROR_PATH_NOT_FOUND;
    for (int attempt = 0; attempt < kAttempts && places.lockFilePath[0] != L'\0'; ++attempt) {
        if (attempt > 0)
            Sleep(kPauseMs);
        // No sharing: a second open fails while this one lasts. Deleted when the last handle
        // closes, the process's end included.
        guard.lockFile = CreateFileW(places.lockFilePath, GENERIC_READ | GENERIC_WRITE | DELETE, 0, &security,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (guard.lockFile != INVALID_HANDLE_VALUE)
            return Outcome::kTaken;
        error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return Outcome::kHeld;
        // Access denied is also what a file being deleted answers (the lock of a run that has
        // just ended): asked again. Anything else is not to be waited for.
        if (error != ERROR_ACCESS_DENIED)
            break;
    }
    TraceError(kTraceGuardLockFileUnavailable, error);
    return Outcome::kUnavailable;
}

}  // namespace

RemovalGuardPlaces DefaultRemovalGuardPlaces()
{
    RemovalGuardPlaces places = {};
    CopyText(places.boundaryName, kBoundaryName);
    CopyText(places.namespaceAlias, kNamespaceAlias);
    CopyText(places.mutexName, kMutexName);
    wchar_t windows[MAX_PATH] = {};
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !CopyText(places.lockFilePath, windows) ||
        !AppendText(places.lockFilePath, kLockFileName))
        places.lockFilePath[0] = L'\0';
    return places;
}

RemovalGuardResult AcquireRemovalGuard(const RemovalGuardPlaces& places, RemovalGuard& guard)
{
    guard = RemovalGuard{};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kGuardSecurity, SDDL_REVISION_1, &descriptor, nullptr)) {
        Trace(kTraceGuardUnavailable);
        return RemovalGuardResult::kUnavailable;
    }
    SECURITY_ATTRIBUTES security = {sizeof(security), descriptor, FALSE};
    RemovalGuardResult result = RemovalGuardResult::kTaken;
    Outcome namespaceMutex = TakeNamespaceMutex(places, security, guard);
    Outcome lockFile = namespaceMutex == Outcome::kHeld ? Outcome::kHeld : TakeLockFile(places, security, guard);
    if (namespaceMutex == Outcome::kHeld || lockFile == Outcome::kHeld) {
        Trace(kTraceGuardHeld);
        result = RemovalGuardResult::kHeld;
    } else if (namespaceMutex == Outcome::kUnavailable && lockFile == Outcome::kUnavailable) {
        Trace(kTraceGuardUnavailable);
        result = RemovalGuardResult::kUnavailable;
    }
    LocalFree(descriptor);
    if (result != RemovalGuardResult::kTaken)
        ReleaseRemovalGuard(guard);
    return result;
}

void ReleaseRemovalGuard(RemovalGuard& guard)
{
    if (guard.lockFile != INVALID_HANDLE_VALUE)
        CloseHandle(guard.lockFile);
    if (guard.mutex != nullptr) {
        ReleaseMutex(guard.mutex);
        CloseHandle(guard.mutex);
    }
    if (guard.privateNamespace != nullptr)
        ClosePrivateNamespace(guard.privateNamespace, 0);
    if (guard.boundary != nullptr)
        DeleteBoundaryDescriptor(guard.boundary);
    guard = RemovalGuard{};
}
