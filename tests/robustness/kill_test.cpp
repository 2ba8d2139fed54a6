// The real wizard ended (TerminateProcess) at moments spread over a full uninstall of the demo
// suite, among them while the imaging service and while the print spooler are stopped; then the
// wizard is run again to the end on what the first run left. The second run must finish, leave
// both services running and no item of the suite, and keep every neighbour.
#include "installed_suite.h"
#include "platform_state.h"
#include "wizard_run.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Where a run is ended: once the bar stands at `bar` (0: as soon as the progress page shows),
// after a wait drawn between the two bounds. The windows were measured on a traced run: the
// imaging service is stopped from shortly before the bar reaches 40 until shortly after 50;
// the spooler stops about 2 s after 40 and runs again about 2 s later.
// The service that a moment's window is meant to find stopped.
enum class MeantStopped { kNone, kImaging, kSpooler };

struct KillMoment {
    const wchar_t* what;
    int bar;
    DWORD earliestMs;
    DWORD latestMs;
    MeantStopped meant;
};

const KillMoment kMoments[] = {
    {L"ending the programs, driver packages", 0, 0, 1200, MeantStopped::kNone},
    {L"printer queues", 20, 0, 900, MeantStopped::kNone},
    {L"OEM INF files, devices, stopping the imaging service", 30, 0, 1500, MeantStopped::kNone},
    {L"printer drivers and monitors, imaging service stopped", 40, 100, 1500, MeantStopped::kImaging},
    {L"driver files, spooler stopped", 40, 2300, 2900, MeantStopped::kSpooler},
    {L"program and data folders, imaging service stopped", 40, 4200, 5500, MeantStopped::kImaging},
    {L"starting the imaging service, Windows folder, print registry", 50, 0, 1500, MeantStopped::kNone},
    {L"device flags, model subkeys, program files folder", 60, 0, 1500, MeantStopped::kNone},
    {L"per-model registry pass", 80, 0, 4000, MeantStopped::kNone},
    {L"data files and USB printing devices", 80, 4000, 4800, MeantStopped::kNone},
};

const wchar_t kInsideTheProgramFolder[] = L", C:\\Program Files\\Vellix\\PrintScanSuite\\";

long long FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The uninstaller's own files, put back where the suite's installer leaves them when the ended
// run has already deleted them (the user would start the uninstaller again from a copy).
bool PutUninstallerBack()
{
    const wchar_t* shipped[] = {L"Uninstall.exe", L"Kvrsrc64.dll", L"UninstallEnglish.dll", L"UninstallArabic.dll"};
    std::wstring setup = InstalledUninstaller().substr(0, InstalledUninstaller().rfind(L'\\'));
    if (!MakeFolders(setup))
        return false;
    for (const wchar_t* name : shipped) {
        std::wstring target = setup + L"\\" + name;
        if (!FileExists(target) && !CopyFileW((ShipFolder() + L"\\" + name).c_str(), target.c_str(), FALSE))
            return false;
    }
    return FileExists(InstalledDescription()) ||
           CopyFileW(DemoDescription().c_str(), InstalledDescription().c_str(), FALSE);
}

const wchar_t kRunToTheEnd[] =
    L"start UNINSTALLER\n"
    L"wait-page confirm 60000\n"
    L"probe\n"
    L"click 1\n"
    L"wait-page complete 300000\n"
    L"reports\n"
    L"click 1\n"
    L"answer cancel 60000\n"
    L"wait-exit 60000\n";

std::wstring KillScript(const KillMoment& moment, DWORD waitMs)
{
    std::wstring script = L"start-traced UNINSTALLER\n"
                          L"wait-page confirm 60000\n"
                          L"click 1\n"
                          L"wait-page progress 30000\n";
    if (moment.bar > 0)
        script += L"wait-bar " + std::to_wstring(moment.bar) + L" 120000\n";
    script += L"sleep " + std::to_wstring(waitMs) + L"\n";
    script += L"end\n";
    return script;
}

// The driver's lines from the click on, shortened to what tells where the run was ended.
std::wstring Landmarks(const DriverRun& run)
{
    std::wstring text;
    for (const DriverLine& line : run.lines) {
        const std::wstring& t = line.text;
        if (t.compare(0, 9, L"bar-seen ") == 0 || t.compare(0, 6, L"trace ") == 0 || t.compare(0, 8, L"ended by") == 0 ||
            t.compare(0, 5, L"click") == 0) {
            wchar_t ms[32] = {};
            swprintf(ms, 32, L"%8.0f ", line.ms);
            text += ms + t + L"\n";
        }
    }
    return text;
}

const wchar_t* StateName(DWORD state)
{
    switch (state) {
    case SERVICE_RUNNING: return L"running";
    case SERVICE_STOPPED: return L"stopped";
    case SERVICE_STOP_PENDING: return L"stop pending";
    case SERVICE_START_PENDING: return L"start pending";
    default: return L"other";
    }
}

// The processes of this machine (the prefix) that run `exeName`.
int ProcessesNamed(const wchar_t* exeName)
{
    int count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        count += _wcsicmp(entry.szExeFile, exeName) == 0 ? 1 : 0;
    CloseHandle(snapshot);
    return count;
}

}  // namespace

// One test per moment, so that the moments can run side by side (each shard of the executable
// in a prefix of its own). The moments meant to find a service stopped are counted over the
// moments that ran: of those, at least one must have ended a run with it stopped.
class KilledUninstall : public testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        // A new draw of the waits on every run; the seed is printed to replay one.
        seed_ = static_cast<unsigned>(GetTickCount64() ^ GetCurrentProcessId());
        std::printf("kill moments drawn with seed %u\n", seed_);
        // A prefix whose first session still runs the service manager of its making beside its
        // own answers a start at one and hears the service at the other: starts time out and
        // states mislead, whatever the uninstaller does. The test needs the machine that
        // Windows is: one manager.
        ASSERT_EQ(1, ProcessesNamed(L"services.exe")) << "the prefix does not run exactly one service manager";
    }

    static void TearDownTestSuite()
    {
        RemoveDemoSuite();
        EnsureRunning(L"stisvc");
        EnsureRunning(L"Spooler");
        if (meantImaging_ > 0) {
            EXPECT_GE(killedWithImagingStopped_, 1) << "no run was ended while the imaging service was stopped";
        }
        if (meantSpooler_ > 0) {
            EXPECT_GE(killedWithSpoolerStopped_, 1) << "no run was ended while the spooler was stopped";
        }
    }

    static unsigned seed_;
    static int meantImaging_;
    static int meantSpooler_;
    static int killedWithImagingStopped_;
    static int killedWithSpoolerStopped_;
};

unsigned KilledUninstall::seed_ = 0;
int KilledUninstall::meantImaging_ = 0;
int KilledUninstall::meantSpooler_ = 0;
int KilledUninstall::killedWithImagingStopped_ = 0;
int KilledUninstall::killedWithSpoolerStopped_ = 0;

TEST_P(KilledUninstall, ASecondRunFinishesWhatARunEndedAtThisMomentLeft)
{
    const int index = GetParam() + 1;
    const KillMoment& moment = kMoments[GetParam()];
    std::mt19937 draw(seed_ + static_cast<unsigned>(index));
    std::uniform_int_distribution<DWORD> wait(moment.earliestMs, moment.latestMs);
    const DWORD waitMs = wait(draw);
    SCOPED_TRACE(Utf8(L"moment " + std::to_wstring(index) + L": " + moment.what + L", bar " +
                      std::to_wstring(moment.bar) + L" + " + std::to_wstring(waitMs) + L" ms"));
    EnsureRunning(L"stisvc");
    EnsureRunning(L"Spooler");
    std::string installLog;
    ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
    Inventory before = TakeInventory();
    std::wstring beforeLines;
    for (const std::wstring& line : before.lines)
        beforeLines += line + L"\n";
    ASSERT_GT(before.suitePresent, 0) << "the inventory said:\n" << Utf8(beforeLines);

    ASSERT_EQ(FileSize(ShipFolder() + L"\\Uninstall.exe"), FileSize(InstalledUninstaller()));
    const DWORD killStart = GetTickCount();
    DriverRun killed = Drive(KillScript(moment, waitMs), 180000);
    const DWORD imaging = ServiceState(L"stisvc");
    const DWORD spooler = ServiceState(L"Spooler");
    ASSERT_EQ(0u, killed.exitCode) << killed.output;
    ASSERT_NE(nullptr, killed.Find(L"ended by the driver")) << "the run ended before the kill:\n" << killed.output;
    meantImaging_ += moment.meant == MeantStopped::kImaging ? 1 : 0;
    meantSpooler_ += moment.meant == MeantStopped::kSpooler ? 1 : 0;
    killedWithImagingStopped_ += imaging == SERVICE_STOPPED ? 1 : 0;
    killedWithSpoolerStopped_ += spooler == SERVICE_STOPPED ? 1 : 0;
    Inventory between = TakeInventory();
    std::printf("moment %d (%ls): ended %lu ms after the start, %d suite items left; stisvc %ls, spooler %ls\n%s",
                index, moment.what, static_cast<unsigned long>(GetTickCount() - killStart), between.suitePresent,
                StateName(imaging), StateName(spooler), Utf8(Landmarks(killed)).c_str());

    ASSERT_TRUE(PutUninstallerBack());
    const DWORD secondStart = GetTickCount();
    DriverRun second = Drive(kRunToTheEnd);
    const DWORD secondMs = GetTickCount() - secondStart;
    EXPECT_EQ(0u, second.exitCode) << second.output;
    EXPECT_NE(nullptr, second.Find(L"exit 0")) << second.output;
    const DriverLine* reports = second.Find(L"reports");
    ASSERT_NE(nullptr, reports) << second.output;
    EXPECT_EQ(L"reports 5 20 30 40 50 60 75 80 100 finished", reports->text);
    EXPECT_TRUE(WaitUntilGone(InstalledUninstaller(), 30000)) << "the exit script did not run";
    Sleep(2000);  // the script then removes the folders it left empty and itself
    // Both services run in a live process, read once the run is over and again a few seconds
    // later, when nothing of the uninstaller is left to keep them going.
    for (int reading = 0; reading < 2; ++reading) {
        EXPECT_TRUE(ServiceRunsInLiveProcess(L"stisvc"))
            << "the imaging service is left " << Utf8(StateName(ServiceState(L"stisvc"))) << ", reading " << reading;
        EXPECT_TRUE(ServiceRunsInLiveProcess(L"Spooler"))
            << "the spooler is left " << Utf8(StateName(ServiceState(L"Spooler"))) << ", reading " << reading;
        if (reading == 0)
            Sleep(5000);
    }

    Inventory after = TakeInventory();
    std::wstring left;  // what is left of the suite; the inventory's whole output when it gave no summary
    for (const std::wstring& line : after.suitePresent < 0 ? after.lines : after.Present(L"suite"))
        left += line + L"\n";
    EXPECT_EQ(0, after.suitePresent) << Utf8(left);
    std::wstring lost;
    std::vector<std::wstring> kept = after.Present(L"neighbour");
    for (const std::wstring& line : before.Present(L"neighbour")) {
        // An unended run takes this one too: it lies in the suite's program folder.
        if (line.find(kInsideTheProgramFolder) != std::wstring::npos)
            continue;
        bool found = false;
        for (const std::wstring& k : kept)
            found = found || k == line;
        if (!found)
            lost += line + L"\n";
    }
    EXPECT_EQ(L"", lost) << "neighbours lost";
    std::printf("moment %d: second run %lu ms, %d suite items left\n", index, static_cast<unsigned long>(secondMs),
                after.suitePresent);
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledUninstall,
                         testing::Range(0, static_cast<int>(sizeof(kMoments) / sizeof(kMoments[0]))));
