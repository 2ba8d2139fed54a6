// One removal at a time: the lock file on the real platform (Wine has no private namespaces),
// and the private namespace played through its calls, with real mutexes behind the names, in
// every state a squatter, a foreign object or a run that ends can leave.
#include "app/removal_guard.h"

#include "import_override.h"
#include "platform_state.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// Starts from the programs' places and gives each a name carrying the process ID; the mutex is
// named alias plus "\RemovalGuard", the form PlayedMutex maps onto a real mutex.
RemovalGuardPlaces PlacesIn(const ScratchFolder& folder, const std::wstring& stem)
{
    RemovalGuardPlaces places = DefaultRemovalGuardPlaces();
    const std::wstring alias = stem + L"-" + std::to_wstring(GetCurrentProcessId());
    wcscpy(places.namespaceAlias, alias.c_str());
    wcscpy(places.mutexName, (alias + L"\\RemovalGuard").c_str());
    wcscpy(places.lockFilePath, (folder / L"guard.lock").c_str());
    return places;
}

// ---- the private namespace, played -----------------------------------------------------
// CreatePrivateNamespaceW answers from this queue (empty: made); OpenPrivateNamespaceW too
// (empty: opened). A mutex named inside the namespace is a real mutex of a name of the test's.
std::deque<DWORD> g_createAnswers;
// Answers for OpenPrivateNamespaceW, read the same way as g_createAnswers.
std::deque<DWORD> g_openAnswers;
// Every played call in order, checked whole after a namespace is made.
std::vector<std::wstring> g_calls;
// The boundary identifier as text, set by PlayedAddSid.
std::wstring g_boundarySid;
// The namespace's owner and access list as SDDL, set by PlayedCreateNamespace even when it then
// fails.
std::wstring g_namespaceSecurity;
// The alias last passed to create; PlayedMutex uses it to tell a mutex inside the namespace from
// any other.
std::wstring g_alias;
// The CreateMutexW that the override replaced, so PlayedMutex can call through to it.
decltype(&CreateMutexW) g_realCreateMutex = nullptr;
// Only its address is used, as a non-null handle that nothing dereferences.
int g_fakeHandle = 0;

// Owner and access list only; empty when no descriptor was given or conversion failed, so an empty
// result means no security was passed.
std::wstring Sddl(LPSECURITY_ATTRIBUTES security)
{
    std::wstring text;
    LPWSTR sddl = nullptr;
    if (security && security->lpSecurityDescriptor &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(security->lpSecurityDescriptor, SDDL_REVISION_1,
                                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                             &sddl, nullptr)) {
        text = sddl;
        LocalFree(sddl);
    }
    return text;
}

// Records the name and returns the shared dummy handle.
HANDLE WINAPI PlayedBoundary(LPCWSTR name, ULONG)
{
    g_calls.push_back(std::wstring(L"boundary ") + name);
    return &g_fakeHandle;
}

// Records the identifier as text and always succeeds.
BOOL WINAPI PlayedAddSid(HANDLE*, PSID sid)
{
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(sid, &text)) {
        g_boundarySid = text;
        LocalFree(text);
    }
    return TRUE;
}

// Takes the next queued code, success when the queue is empty, and logs the call with the code's
// decimal value; a failure sets the last error and returns null.
HANDLE Answer(std::deque<DWORD>& answers, const wchar_t* call)
{
    DWORD answer = answers.empty() ? ERROR_SUCCESS : answers.front();
    if (!answers.empty())
        answers.pop_front();
    g_calls.push_back(std::wstring(call) + L" " + std::to_wstring(answer));
    if (answer != ERROR_SUCCESS) {
        SetLastError(answer);
        return nullptr;
    }
    return &g_fakeHandle;
}

// Security and alias are recorded before the answer, so a refused create still leaves them for the
// checks.
HANDLE WINAPI PlayedCreateNamespace(LPSECURITY_ATTRIBUTES security, LPVOID, LPCWSTR alias)
{
    g_namespaceSecurity = Sddl(security);
    g_alias = alias;
    return Answer(g_createAnswers, L"create");
}

HANDLE WINAPI PlayedOpenNamespace(LPVOID, LPCWSTR) { return Answer(g_openAnswers, L"open"); }

BOOLEAN WINAPI PlayedCloseNamespace(HANDLE, ULONG)
{
    g_calls.push_back(L"close namespace");
    return TRUE;
}

VOID WINAPI PlayedDeleteBoundary(HANDLE) { g_calls.push_back(L"delete boundary"); }

// Example: alias "VxGuardCase-42" and name "VxGuardCase-42\RemovalGuard" give a real mutex
// "VxGuardTest-42-RemovalGuard", created without security, the name OtherRun::Hold takes; names
// outside the alias pass through unchanged.
HANDLE WINAPI PlayedMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name)
{
    std::wstring real = name ? name : L"";
    if (!g_alias.empty() && real.compare(0, g_alias.size() + 1, g_alias + L"\\") == 0) {
        g_calls.push_back(L"mutex " + real + L" " + Sddl(security));
        real = L"VxGuardTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + real.substr(g_alias.size() + 1);
        return g_realCreateMutex(nullptr, owned, real.c_str());
    }
    return g_realCreateMutex(security, owned, name);
}

// The namespace calls played for the life of the object.
class PlayedNamespace {
public:
    // Clears every shared global, so each case starts with empty queues and logs.
    PlayedNamespace()
    {
        g_createAnswers.clear();
        g_openAnswers.clear();
        g_calls.clear();
        g_boundarySid.clear();
        g_namespaceSecurity.clear();
        g_alias.clear();
        g_realCreateMutex = mutex_.original<decltype(&CreateMutexW)>();
    }
    // True only when all seven overrides took; tests assert this before relying on the played
    // calls.
    bool Active() const
    {
        return boundary_.active() && addSid_.active() && create_.active() && open_.active() && close_.active() &&
               deleteBoundary_.active() && mutex_.active();
    }

private:
    ImportOverride boundary_{"KERNEL32.dll", "CreateBoundaryDescriptorW", reinterpret_cast<const void*>(&PlayedBoundary)};
    ImportOverride addSid_{"KERNEL32.dll", "AddSIDToBoundaryDescriptor", reinterpret_cast<const void*>(&PlayedAddSid)};
    ImportOverride create_{"KERNEL32.dll", "CreatePrivateNamespaceW",
                           reinterpret_cast<const void*>(&PlayedCreateNamespace)};
    ImportOverride open_{"KERNEL32.dll", "OpenPrivateNamespaceW", reinterpret_cast<const void*>(&PlayedOpenNamespace)};
    ImportOverride close_{"KERNEL32.dll", "ClosePrivateNamespace", reinterpret_cast<const void*>(&PlayedCloseNamespace)};
    ImportOverride deleteBoundary_{"KERNEL32.dll", "DeleteBoundaryDescriptor",
                                   reinterpret_cast<const void*>(&PlayedDeleteBoundary)};
    ImportOverride mutex_{"KERNEL32.dll", "CreateMutexW", reinterpret_cast<const void*>(&PlayedMutex)};
};

// Holds the real mutex behind the guard's name on a thread of its own, as another run would;
// with abandon, the thread ends without letting it go.
class OtherRun {
public:
    // Waits until the thread holds the mutex; when abandoning, also until the thread has ended, so
    // the mutex is already abandoned before the guard tries it.
    explicit OtherRun(bool abandon) : abandon_(abandon)
    {
        taken_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &OtherRun::Hold, this, 0, nullptr);
        WaitForSingleObject(taken_, 5000);
        if (abandon_)
            WaitForSingleObject(thread_, 5000);
    }
    // Lets a holding thread release and end, then closes the mutex handle the thread left behind.
    ~OtherRun()
    {
        SetEvent(done_);
        WaitForSingleObject(thread_, 5000);
        if (mutex_)
            CloseHandle(mutex_);
        CloseHandle(thread_);
        CloseHandle(taken_);
        CloseHandle(done_);
    }

private:
    // Builds the same real name that PlayedMutex derives from "<alias>\RemovalGuard".
    static DWORD WINAPI Hold(void* self)
    {
        auto* run = static_cast<OtherRun*>(self);
        const std::wstring name = L"VxGuardTest-" + std::to_wstring(GetCurrentProcessId()) + L"-RemovalGuard";
        // The handle outlives the thread: an abandoned mutex stays, as when its process lives on.
        run->mutex_ = CreateMutexW(nullptr, TRUE, name.c_str());
        // Tells the constructor the mutex is now held.
        SetEvent(run->taken_);
        // A holding run keeps the mutex until the destructor sets done_.
        if (!run->abandon_) {
            WaitForSingleObject(run->done_, INFINITE);
            ReleaseMutex(run->mutex_);
        }
        return 0;
    }
    bool abandon_;
    HANDLE mutex_ = nullptr;
    HANDLE thread_ = nullptr;
    HANDLE taken_ = nullptr;
    HANDLE done_ = nullptr;
};

// A second removal's attempt, from a thread of its own (a mutex is its owner thread's again).
RemovalGuardResult AcquireElsewhere(const RemovalGuardPlaces& places)
{
    // Lives on this stack while the thread runs; kUnavailable stays the result if the thread does
    // not set one.
    struct Attempt {
        const RemovalGuardPlaces* places;
        RemovalGuardResult result;
    } attempt = {&places, RemovalGuardResult::kUnavailable};
    // A thread of its own is needed because a mutex admits its owner thread again, so the same
    // thread would always take it.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* data) -> DWORD {
            auto* self = static_cast<Attempt*>(data);
            RemovalGuard guard;
            self->result = AcquireRemovalGuard(*self->places, guard);
            ReleaseRemovalGuard(guard);
            return 0;
        },
        &attempt, 0, nullptr);
    // Up to ten seconds for the whole attempt, acquire and release both.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    return attempt.result;
}

}  // namespace

// Wine has no private namespaces: the lock file alone keeps a second removal out, and lets the
// next one in as soon as the first has ended.
TEST(RemovalGuard, OnWineTheLockFileAloneKeepsASecondRemovalOut)
{
    // Each test gets its own folder, so the lock file starts absent.
    ScratchFolder folder(L"guard");
    const RemovalGuardPlaces places = PlacesIn(folder, L"VxGuardWine");
    TraceRecorder trace;
    RemovalGuard first;
    ASSERT_EQ(RemovalGuardResult::kTaken, AcquireRemovalGuard(places, first));
    // The trace records that the namespace was unavailable, so the lock file alone did the work.
    EXPECT_TRUE(trace.Contains(kTraceGuardNamespaceUnavailable)) << "Wine has grown private namespaces";
    EXPECT_TRUE(FileExists(places.lockFilePath));
    RemovalGuard second;
    EXPECT_EQ(RemovalGuardResult::kHeld, AcquireRemovalGuard(places, second));
    EXPECT_TRUE(trace.Contains(kTraceGuardHeld));
    // A refused attempt keeps no lock handle.
    EXPECT_EQ(INVALID_HANDLE_VALUE, second.lockFile);
    EXPECT_EQ(RemovalGuardResult::kHeld, AcquireElsewhere(places));
    ReleaseRemovalGuard(first);
    // Releasing the first guard also removes its lock file, so the next acquire finds nothing.
    EXPECT_FALSE(FileExists(places.lockFilePath)) << "the lock outlives its removal";
    // The same RemovalGuard object is reused after its refused attempt.
    EXPECT_EQ(RemovalGuardResult::kTaken, AcquireRemovalGuard(places, second));
    ReleaseRemovalGuard(second);
}

TEST(RemovalGuard, TheNamespaceIsBoundedByAdministratorsAndAdmitsAdministratorsAndSystemOnly)
{
    PlayedNamespace played;
    ASSERT_TRUE(played.Active());
    ScratchFolder folder(L"guard");
    const RemovalGuardPlaces places = PlacesIn(folder, L"VxGuardMade");
    RemovalGuard guard;
    ASSERT_EQ(RemovalGuardResult::kTaken, AcquireRemovalGuard(places, guard));
    // The boundary identifier is the built-in Administrators group.
    EXPECT_EQ(L"S-1-5-32-544", g_boundarySid);
    // Owner Administrators; a protected access list that grants full access to Administrators and
    // SYSTEM only.
    EXPECT_EQ(L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)", g_namespaceSecurity);
    // Create succeeded, so no open call appears; the mutex gets the namespace's own security.
    const std::vector<std::wstring> made = {L"boundary Vellix.PrinterSuite.Uninstaller", L"create 0",
                                            L"mutex " + std::wstring(places.mutexName) +
                                                L" O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)"};
    EXPECT_EQ(made, g_calls);
    EXPECT_NE(nullptr, guard.mutex);
    EXPECT_NE(INVALID_HANDLE_VALUE, guard.lockFile) << "the lock file is taken beside it";
    ReleaseRemovalGuard(guard);
    // Release ends by deleting the boundary.
    EXPECT_EQ(L"delete boundary", g_calls.back());
    // The programs' own names: the namespace's alias and the mutex inside it.
    const RemovalGuardPlaces programs = DefaultRemovalGuardPlaces();
    // The default mutex name is built from the default alias, and the default lock file lies in
    // the Windows directory.
    EXPECT_EQ(std::wstring(programs.namespaceAlias) + L"\\RemovalGuard", programs.mutexName);
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(std::wstring(windows) + L"\\VellixSuiteUninstall.lock", programs.lockFilePath);
}

// What the namespace and the lock file may find, and what the run gets: never two at once, and
// nothing foreign refuses it for ever (every answer comes within about a second).
TEST(RemovalGuard, ANamespaceOrLockOfAnotherRunRefusesAndNothingForeignBlocks)
{
    // kHeld: another handle holds the lock file open; kUnavailable: a folder sits at its path.
    enum class Lock { kFree, kHeld, kUnavailable };
    // kAbandoned: the other run's thread ended without releasing the mutex.
    enum class Other { kNone, kHolds, kAbandoned };
    struct Case {
        const char* what;
        std::deque<DWORD> create;
        std::deque<DWORD> open;
        Other other;
        Lock lock;
        RemovalGuardResult result;
    } cases[] = {
        {"made", {}, {}, Other::kNone, Lock::kFree, RemovalGuardResult::kTaken},
        {"made by another run, opened", {ERROR_ALREADY_EXISTS}, {}, Other::kNone, Lock::kFree,
         RemovalGuardResult::kTaken},
        {"another run's namespace gone between the two calls: made again",
         {ERROR_ALREADY_EXISTS},
         {ERROR_PATH_NOT_FOUND},
         Other::kNone,
         Lock::kFree,
         RemovalGuardResult::kTaken},
        {"another run holds the mutex", {ERROR_ALREADY_EXISTS}, {}, Other::kHolds, Lock::kFree,
         RemovalGuardResult::kHeld},
        {"a run that died left the mutex abandoned", {ERROR_ALREADY_EXISTS}, {}, Other::kAbandoned, Lock::kFree,
         RemovalGuardResult::kTaken},
        {"a foreign namespace of that name, not to be opened: the lock file decides",
         {ERROR_ALREADY_EXISTS},
         {ERROR_ACCESS_DENIED},
         Other::kNone,
         Lock::kFree,
         RemovalGuardResult::kTaken},
        {"a foreign namespace, and another run holds the lock file",
         {ERROR_ALREADY_EXISTS},
         {ERROR_ACCESS_DENIED},
         Other::kNone,
         Lock::kHeld,
         RemovalGuardResult::kHeld},
        {"the namespace refused outright, the lock file free", {ERROR_ACCESS_DENIED}, {}, Other::kNone, Lock::kFree,
         RemovalGuardResult::kTaken},
        {"a namespace always gone again: given up, the lock file decides",
         {ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS,
          ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS},
         {ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND,
          ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
         Other::kNone,
         Lock::kFree,
         RemovalGuardResult::kTaken},
        {"the namespace taken, the lock file cannot be made", {}, {}, Other::kNone, Lock::kUnavailable,
         RemovalGuardResult::kTaken},
        {"the namespace free, another run holds the lock file", {}, {}, Other::kNone, Lock::kHeld,
         RemovalGuardResult::kHeld},
        {"neither can be made: refused", {ERROR_ACCESS_DENIED}, {}, Other::kNone, Lock::kUnavailable,
         RemovalGuardResult::kUnavailable},
    };
    // Each case builds a fresh played namespace, folder and places, so no answer or file carries
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayedNamespace played;
        ASSERT_TRUE(played.Active());
        ScratchFolder folder(L"guard");
        RemovalGuardPlaces places = PlacesIn(folder, L"VxGuardCase");
        g_createAnswers = c.create;
        g_openAnswers = c.open;
        std::unique_ptr<OtherRun> other;
        // The other run takes the real mutex before the guard is asked.
        if (c.other != Other::kNone)
            other = std::make_unique<OtherRun>(c.other == Other::kAbandoned);
        HANDLE lockHolder = INVALID_HANDLE_VALUE;
        if (c.lock == Lock::kHeld) {
            // No sharing and delete-on-close: the guard cannot open the file, and it vanishes when
            // lockHolder closes.
            lockHolder = CreateFileW(places.lockFilePath, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                     CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, lockHolder);
        } else if (c.lock == Lock::kUnavailable) {
            // A folder at the lock path keeps the lock file from being created.
            ASSERT_TRUE(MakeFolders(places.lockFilePath));  // a folder in its place
        }
        RemovalGuard guard;
        // Every case must answer within 2000 ms, whether it takes or refuses.
        const DWORD begun = GetTickCount();
        EXPECT_EQ(c.result, AcquireRemovalGuard(places, guard));
        EXPECT_LT(GetTickCount() - begun, 2000u) << "waited for a guard";
        if (c.result == RemovalGuardResult::kTaken) {
            // Taken: a second removal meanwhile is kept out.
            g_createAnswers.clear();
            g_openAnswers.clear();
            EXPECT_EQ(RemovalGuardResult::kHeld, AcquireElsewhere(places)) << "two at once";
        } else {
            // A refused guard keeps neither the mutex nor the lock file.
            EXPECT_EQ(nullptr, guard.mutex);
            EXPECT_EQ(INVALID_HANDLE_VALUE, guard.lockFile);
        }
        ReleaseRemovalGuard(guard);
        if (lockHolder != INVALID_HANDLE_VALUE)
            CloseHandle(lockHolder);
        // Removes the folder left by the kUnavailable cases.
        RemoveDirectoryW(places.lockFilePath);
    }
}
