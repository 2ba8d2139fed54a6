// The real wizard ended (TerminateProcess) at moments spread over a full uninstall of the demo
// suite, from the first step to the completion page, among them while the imaging service and
// while the print spooler are stopped; then the installed wizard is started again, as a user
// would, and run to the end on what the first run left. Nothing is put back before that but
// what Windows would have kept and Wine lets a run delete: the ended program's image and the
// libraries it had loaded. The second run must finish, leave both services running and no item
// of the suite, and keep every neighbour.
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

// Where a run is ended: once the bar stands at `bar` (0: as soon as the progress page shows;
// kCompletionPage: once the completion page shows, before Finish), after a wait drawn between
// the two bounds. The windows were measured on a traced run: the imaging service is stopped
// from shortly before the bar reaches 40 until shortly after 50; the spooler stops about 2 s
// after 40 and runs again about 2 s later. After 80 the per-model pass takes about 3.3 s: the
// suite's system folder and the models' entries in the first 250 ms, then the re-detection wait
// of 3 s, the empty folders and the user's key; then come 2 s of wait, the data files, 2 s of
// wait, the USB printing devices, report 100 and 200 ms before the finished report.
// The service that a moment's window is meant to find stopped.
enum class MeantStopped { kNone, kImaging, kSpooler };

constexpr int kCompletionPage = 101;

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
    {L"per-model pass: the suite's system folder and the models' entries", 80, 0, 250, MeantStopped::kNone},
    {L"per-model pass: re-detection wait, empty folders, the user's key", 80, 250, 3700, MeantStopped::kNone},
    {L"the wait before the data files", 80, 3700, 5400, MeantStopped::kNone},
    {L"data files, the wait, USB printing devices", 80, 5400, 7700, MeantStopped::kNone},
    {L"report 100 to the finished report", 100, 0, 250, MeantStopped::kNone},
    {L"the completion page, before Finish", kCompletionPage, 0, 1000, MeantStopped::kNone},
};

const wchar_t kInsideTheProgramFolder[] = L", C:\\Program Files\\Vellix\\PrintScanSuite\\";

long long FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The files of the Setup folder that the ended program held: its image and the libraries it
// had loaded, as the driver's module list gave them ("module <size> KB <path>"). Windows keeps
// these while the program runs; Wine lets the program delete them.
std::vector<std::wstring> HeldSetupFiles(const DriverRun& run)
{
    const std::wstring setup = InstalledUninstaller().substr(0, InstalledUninstaller().rfind(L'\\') + 1);
    std::vector<std::wstring> held;
    for (const std::wstring& line : run.All(L"module ")) {
        const size_t path = line.find(L" KB ");
        if (path == std::wstring::npos)
            continue;
        const std::wstring file = line.substr(path + 4);
        if (file.size() > setup.size() && _wcsnicmp(file.c_str(), setup.c_str(), setup.size()) == 0 &&
            file.find(L'\\', setup.size()) == std::wstring::npos)
            held.push_back(file.substr(setup.size()));
    }
    return held;
}

// Puts back, from the build's shipped files, those of `held` that the ended run deleted; never
// anything else (the description least of all: a user has no copy of it). False when one
// cannot be put back.
bool PutHeldFilesBack(const std::vector<std::wstring>& held, std::wstring& putBack)
{
    const std::wstring setup = InstalledUninstaller().substr(0, InstalledUninstaller().rfind(L'\\'));
    for (const std::wstring& name : held) {
        const std::wstring target = setup + L"\\" + name;
        if (FileExists(target))
            continue;
        if (!MakeFolders(setup) || !CopyFileW((ShipFolder() + L"\\" + name).c_str(), target.c_str(), FALSE))
            return false;
        putBack += L" " + name;
    }
    return true;
}

std::wstring KillScript(const KillMoment& moment, DWORD waitMs)
{
    // The files the program holds are listed before the run starts: listing them takes Wine
    // more than a second, which would move the moment. They are the same at the end: the
    // program loads its libraries at its start and lets them go only at Finish.
    std::wstring script = L"start-traced UNINSTALLER\n"
                          L"wait-page confirm 60000\n"
                          L"modules\n"
                          L"click 1\n"
                          L"wait-page progress 30000\n";
    if (moment.bar == kCompletionPage)
        script += L"wait-page complete 120000\n";
    else if (moment.bar > 0)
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

    // Started again as a user would: the installed program, with nothing put back but the
    // files that the ended program held.
    const std::vector<std::wstring> held = HeldSetupFiles(killed);
    ASSERT_FALSE(held.empty()) << "the driver listed no module of the Setup folder:\n" << killed.output;
    std::wstring putBack;
    ASSERT_TRUE(PutHeldFilesBack(held, putBack));
    if (!putBack.empty())
        std::printf("moment %d: put back what Windows would have kept:%ls\n", index, putBack.c_str());
    EXPECT_TRUE(FileExists(InstalledDescription())) << "the ended run took the description away before its end";
    const DWORD secondStart = GetTickCount();
    DriverRun second = Drive(DriverScript(L"run-to-the-end.txt"));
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
