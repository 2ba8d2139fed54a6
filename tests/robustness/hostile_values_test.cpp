// Hostile values in a well-formed setup description: names that try to leave the suite's
// places (climbing steps, forward slashes, drive letters, UNC and device paths, alternate data
// streams, reserved device names, empty names, names of the registry's own keys) and names
// with quotes, percent signs and control characters. Each description drives the whole
// uninstall in this process over the demo suite and its neighbours; what the prefix lost is
// compared with what the uninstall of the demo's own description takes away, the suite's items.
#include "suite_run.h"

#include "child_process.h"
#include "platform_state.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One text replacement in the demo description; Edited replaces only the first place where `find`
// occurs.
struct Edit {
    std::string find;     // a text of the demo description, found once
    std::string replace;  // what stands there instead
};

// `name` labels the case in failures and in the printed line, `edits` are applied in order by
// Edited, and `queues` go to the run as extra queues and to CheckRun as marks, so entries that
// hold a queue's name count as the suite's.
struct HostileCase {
    const char* name;
    std::vector<Edit> edits;
    std::vector<std::wstring> queues;  // extra queues of the suite's driver, laid down first
};

// Works on its own copy of the description and applies the edits one after another, so a later
// edit can match text that an earlier replacement put in. A missing text records a non-fatal
// failure naming the case and skips only that edit, so the run still goes ahead with the rest.
std::string Edited(std::string xml, const HostileCase& c)
{
    for (const Edit& edit : c.edits) {
        size_t at = xml.find(edit.find);
        if (at == std::string::npos) {
            ADD_FAILURE() << c.name << ": the demo description has no " << edit.find;
            continue;
        }
        xml.replace(at, edit.find.size(), edit.replace);
    }
    return xml;
}

// Strips a trailing " (changed)" so that a changed entry matches its plain form in the footprint;
// "Spooler (changed)" gives "Spooler". An entry that is exactly the mark is kept whole, since the
// size must be strictly greater.
std::wstring WithoutChangeMark(const std::wstring& entry)
{
    const std::wstring mark = L" (changed)";
    if (entry.size() > mark.size() && entry.compare(entry.size() - mark.size(), mark.size(), mark) == 0)
        return entry.substr(0, entry.size() - mark.size());
    return entry;
}

// True for an entry that ends in ".desktop" with at least one character before it.
bool IsDesktopMirror(const std::wstring& entry)
{
    const std::wstring extension = L".desktop";
    return entry.size() > extension.size() &&
           entry.compare(entry.size() - extension.size(), extension.size(), extension) == 0;
}

// Must match the demo description byte for byte, including the newline and six spaces of indent,
// or every Dir case fails in Edited; Dirs builds the replacement in the same layout, so
// Dirs("\\..", "\\..") gives the two Dir elements each holding \.. .
const char kDirs[] = "<Dir>\\Vellix</Dir>\n      <Dir>\\PrintScanSuite</Dir>";
std::string Dirs(const std::string& first, const std::string& second)
{
    return "<Dir>" + first + "</Dir>\n      <Dir>" + second + "</Dir>";
}

// Holds one baseline run of the unedited description, shared by every test of the suite in this
// process, and the footprint built from it that each edited run is judged against.
class UninstallOverDemoSuite : public ::testing::Test {
protected:
    // The baseline runs once, before the first test, with no extra queues; every later run's
    // losses are compared with what it lost.
    static void SetUpTestSuite()
    {
        // Kept on the heap so that it outlives each test; TearDownTestSuite deletes it.
        baseline_ = new SuiteRun(RunFullUninstallOnDemoSuite(DemoDescriptionText(), {}));
        for (const std::wstring& entry : baseline_->lost)
            footprint_.insert(WithoutChangeMark(entry));
    }

    static void TearDownTestSuite()
    {
        // Runs once after the last test of the suite, before the baseline is freed.
        RemoveEverything();
        delete baseline_;
        baseline_ = nullptr;
    }

    // Checks one run: it ended, and what it took is the suite's (the footprint of the demo's
    // own description, or an entry that bears one of the `alsoTheSuites` marks); the
    // neighbours and their program are all there. Prints what it did and what it refused.
    void CheckRun(const std::string& what, const SuiteRun& run, const std::vector<std::wstring>& alsoTheSuites)
    {
        // An ASSERT here returns only from CheckRun, so RunCases goes on with its next case.
        ASSERT_TRUE(run.installed) << run.installOutput;
        EXPECT_TRUE(run.finished) << "the uninstall did not end within its budget";
        std::vector<std::wstring> outside;
        int suiteEntriesTaken = 0;
        // Each lost entry is either the suite's, through the footprint or a mark, or is collected
        // as lost outside and reported all at once below.
        for (const std::wstring& entry : run.lost) {
            std::wstring plain = WithoutChangeMark(entry);
            bool marked = false;
            // Marks are lowered with LowerCase but the entry is searched as it comes, so a mark
            // counts only where the entry holds it in lower case; the same holds for the name
            // check on .desktop mirrors below.
            for (const std::wstring& mark : alsoTheSuites)
                marked = marked || plain.find(LowerCase(mark)) != std::wstring::npos;
            // Wine's menu builder mirrors each desktop shortcut as a .desktop file, whenever it
            // gets to it: the mirror of a suite shortcut is the suite's.
            marked = marked || (IsDesktopMirror(plain) && plain.find(L"vellix") != std::wstring::npos);
            // An entry the baseline also lost is the suite's even if it now carries the change
            // mark, because both sides are compared without it.
            if (footprint_.count(plain) != 0 || marked)
                ++suiteEntriesTaken;
            else
                outside.push_back(entry);
        }
        std::string outsideText;
        for (const std::wstring& entry : outside)
            outsideText += "\n  " + Narrow(entry);
        EXPECT_TRUE(outside.empty()) << "lost outside the suite:" << outsideText;
        std::string absent;
        for (const std::wstring& line : run.absentNeighbours)
            absent += "\n  " + Narrow(line);
        // neighboursAbsent and absentNeighbours come from the run; the lines are printed only to
        // explain a nonzero count.
        EXPECT_EQ(0, run.neighboursAbsent) << absent;
        EXPECT_TRUE(run.neighbourProcessRuns) << "the neighbour's program was ended";
        std::string refusals;
        for (const std::wstring& line : RefusalLines(run.trace))
            refusals += "\n    " + Narrow(line);
        std::printf("[ case     ] %s: %lu ms, %d entries of the suite taken, %d suite items left, "
                    "%d lost outside; refusals:%s\n",
                    what.c_str(), run.milliseconds, suiteEntriesTaken, run.suitePresent,
                    static_cast<int>(outside.size()), refusals.c_str());
        // Flushed so that the case line shows in order with the test framework's output even when
        // stdout is buffered.
        std::fflush(stdout);
    }

    // The demo text is read once and each case is edited from that same text, so the edits of one
    // case never carry into the next; SCOPED_TRACE adds the kind and case name to any failure
    // inside.
    void RunCases(const char* kind, const std::vector<HostileCase>& cases)
    {
        ASSERT_TRUE(baseline_->installed) << baseline_->installOutput;
        std::string demo = DemoDescriptionText();
        for (const HostileCase& c : cases) {
            std::string what = std::string(kind) + ": " + c.name;
            SCOPED_TRACE(what);
            // The case's queues are passed twice: laid down before the run, and as marks that make
            // their removal count as the suite's.
            CheckRun(what, RunFullUninstallOnDemoSuite(Edited(demo, c), c.queues), c.queues);
        }
    }

    // Owned by the fixture; null outside SetUpTestSuite and TearDownTestSuite.
    static SuiteRun* baseline_;
    // Entries the baseline lost, without change marks; a set, so membership tests in CheckRun are
    // lookups.
    static std::set<std::wstring> footprint_;
};

SuiteRun* UninstallOverDemoSuite::baseline_ = nullptr;
std::set<std::wstring> UninstallOverDemoSuite::footprint_;

// The reference: the demo's own description takes every suite item and no neighbour.
TEST_F(UninstallOverDemoSuite, TheDemoDescriptionTakesTheSuiteAndLeavesItsNeighbours)
{
    // Unlike the edited runs, the baseline must also leave no suite item present.
    ASSERT_TRUE(baseline_->installed) << baseline_->installOutput;
    EXPECT_TRUE(baseline_->finished);
    EXPECT_EQ(0, baseline_->suitePresent);
    EXPECT_EQ(0, baseline_->neighboursAbsent);
    EXPECT_TRUE(baseline_->neighbourProcessRuns);
    // Every entry taken bears a name of the suite, or lies where only the suite's items are
    // (an OEM INF copy, an instance of a device class, the driver store's records).
    std::string unexplained;
    // An unmarked entry is printed but does not fail the test; the marks are in lower case, so the
    // check depends on the footprint holding them in that case.
    for (const std::wstring& entry : footprint_) {
        static const wchar_t* const kSuiteMarks[] = {L"vellix", L"vx",     L"oem",   L"2f1a",   L"{4d36e979",
                                                     L"{6bdd1fc6", L"usb001", L"usb002", L"usb003", L"shrfax"};
        bool marked = false;
        for (const wchar_t* mark : kSuiteMarks)
            marked = marked || entry.find(mark) != std::wstring::npos;
        if (!marked)
            unexplained += "\n  " + Narrow(entry);
    }
    std::printf("[ baseline ] %lu ms, %d entries taken%s\n", baseline_->milliseconds,
                static_cast<int>(footprint_.size()), unexplained.empty() ? "" : ", these without a suite name:");
    std::printf("%s\n", unexplained.c_str());
}

// The folder pieces in two tests of five cases, which the executable's shards run side by side.
TEST_F(UninstallOverDemoSuite, FolderPiecesThatClimbOrNameAnotherDrive)
{
    RunCases("Dir", {
        {"climbing steps", {{kDirs, Dirs("\\..", "\\..")}}},
        {"a climbing second piece", {{kDirs, Dirs("\\Vellix", "\\..\\..\\..")}}},
        {"forward slashes", {{kDirs, Dirs("/..", "/../Contoso")}}},
        {"a drive letter", {{kDirs, Dirs("C:\\", "Windows")}}},
        {"a device path", {{kDirs, Dirs("\\\\?\\C:\\windows", "\\twain_32")}}},
    });
}

TEST_F(UninstallOverDemoSuite, FolderPiecesThatNameDevicesSharesStreamsOrNothing)
{
    // Pieces that name a device namespace, a share, an alternate stream, reserved device names, or
    // nothing at all; the suite's own folders are not described here, so a run may take less of
    // the suite but nothing outside it.
    RunCases("Dir", {
        {"a device namespace path", {{kDirs, Dirs("\\\\.\\C:", "\\Program Files")}}},
        {"a UNC path", {{kDirs, Dirs("\\\\localhost\\C$", "\\windows")}}},
        {"an alternate data stream", {{kDirs, Dirs("\\Vellix:stream", "\\PrintScanSuite::$DATA")}}},
        {"reserved device names", {{kDirs, Dirs("\\CON", "\\NUL")}}},
        {"empty and backslash-only pieces", {{kDirs, Dirs("", "\\\\")}}},
    });
}

TEST_F(UninstallOverDemoSuite, FileAndFolderTextsThatLeaveTheirFolders)
{
    // Each replacement keeps the original element first and appends hostile siblings, so the
    // suite's own files stay described and still go; attributes such as A to E point one file at
    // several hostile destination IDs at once.
    RunCases("files", {
        {"program destinations and files",
         {{"<x64 ID=\"COMMON\">\\Vellix\\PrintScanSuite\\Common</x64>",
           "<x64 ID=\"COMMON\">\\Vellix\\PrintScanSuite\\Common</x64>"
           "<x64 ID=\"UP\">\\Vellix\\..\\Contoso\\Drivers</x64>"
           "<x64 ID=\"DRIVE\">C:\\Program Files\\Contoso\\Drivers</x64>"
           "<x64 ID=\"DEVICE\">\\\\?\\C:\\Program Files\\Contoso\\Drivers</x64>"
           "<x64 ID=\"UNC\">\\\\localhost\\C$\\Program Files\\Contoso\\Drivers</x64>"},
          {"<sourcefile Dst=\"COMMON\">x64\\VxLangMon.dll</sourcefile>",
           "<sourcefile Dst=\"COMMON\">x64\\VxLangMon.dll</sourcefile>"
           "<sourcefile A=\"UP\" B=\"DRIVE\" C=\"DEVICE\" D=\"UNC\">x64\\contoso.inf</sourcefile>"
           "<sourcefile Dst=\"SUITE\">x64\\../../../Contoso/Drivers/contoso.inf</sourcefile>"
           "<sourcefile Dst=\"SUITE\">x64\\..</sourcefile>"
           "<sourcefile Dst=\"SUITE\">x64\\VxScanTool.exe:stream</sourcefile>"
           "<sourcefile Dst=\"SUITE\">CON</sourcefile><sourcefile Dst=\"SUITE\">x64\\NUL</sourcefile>"}}},
        {"TWAIN destinations and data sources",
         {{"<DstName>\\Windows\\twain_64\\Vellix\\</DstName>",
           "<DstName>\\Windows\\twain_64\\Vellix\\</DstName>"
           "<DstName>\\Windows\\twain_32\\Vellix\\..\\Contoso\\</DstName>"
           "<DstName>/Windows/twain_32/Vellix/../Contoso/</DstName>"
           "<DstName>C:\\Windows\\twain_32\\Contoso\\</DstName>"
           "<DstName>\\\\?\\C:\\Windows\\twain_32\\Contoso\\</DstName>"
           "<DstName>\\\\localhost\\C$\\Windows\\twain_32\\Contoso\\</DstName>"},
          {"<sourcefile>Twain\\VxScanUI.dll</sourcefile>",
           "<sourcefile>Twain\\VxScanUI.dll</sourcefile>"
           "<sourcefile>Twain\\contoso.ds</sourcefile>"
           "<sourcefile>Twain\\../Contoso/contoso.ds</sourcefile>"
           "<sourcefile>Twain\\contoso.ds:Zone.Identifier</sourcefile>"
           "<sourcefile>Twain\\CON</sourcefile><sourcefile>NUL</sourcefile>"},
          {"<DstName ID=\"TW64\">\\Windows\\twain_64\\Vellix</DstName>",
           "<DstName ID=\"TW64\">\\Windows\\twain_64\\Vellix</DstName>"
           "<DstName ID=\"UP\">\\Windows\\twain_32\\Vellix\\..\\Contoso</DstName>"
           "<DstName ID=\"DEVICE\">\\\\.\\C:\\Windows\\twain_32\\Contoso</DstName>"},
          {"<sourcefile Dst=\"TW64\">Twain\\x64\\VxScan64.ds</sourcefile>",
           "<sourcefile Dst=\"TW64\">Twain\\x64\\VxScan64.ds</sourcefile>"
           "<sourcefile A=\"UP\" B=\"DEVICE\">contoso.ds</sourcefile>"
           "<sourcefile Dst=\"TW32\">Twain\\../Contoso/contoso.ds</sourcefile>"}}},
        {"driver-file folders and files",
         {{"<x86 ID=\"NT6_W32X86\">\\Windows\\System32\\spool\\drivers\\W32X86\\3</x86>",
           "<x86 ID=\"NT6_W32X86\">\\Windows\\System32\\spool\\drivers\\W32X86\\3</x86>"
           "<x64 ID=\"UP\">\\Windows\\System32\\spool\\drivers\\x64\\3\\..\\..\\..\\..\\..\\twain_32\\Contoso</x64>"
           "<x64 ID=\"SLASH\">/Windows/System32/spool/drivers/x64/3/../../../../../twain_32/Contoso</x64>"
           "<x64 ID=\"DRIVE\">C:\\Windows\\twain_32\\Contoso</x64>"
           "<x64 ID=\"DEVICE\">\\\\?\\C:\\Windows\\twain_32\\Contoso</x64>"
           "<x64 ID=\"UNC\">\\\\localhost\\C$\\Windows\\twain_32\\Contoso</x64>"},
          {"<File NT6=\"NT6_W32X86\" XP=\"XP_W32X86\">x86\\VXPSDRV.DLL</File>",
           "<File NT6=\"NT6_W32X86\" XP=\"XP_W32X86\">x86\\VXPSDRV.DLL</File>"
           "<File A=\"UP\" B=\"SLASH\" C=\"DRIVE\" D=\"DEVICE\" E=\"UNC\">x64\\contoso.ds</File>"
           "<File NT6=\"NT6_X64\">x64\\../../../../../twain_32/Contoso/contoso.ds</File>"
           "<File NT6=\"NT6_X64\">x64\\..</File>"
           "<File NT6=\"NT6_X64\">x64\\CNTSO100.DLL:stream</File>"
           "<File NT6=\"NT6_X64\">x64\\CON</File><File NT6=\"NT6_X64\">NUL</File>"}}},
        {"driver-directory entries",
         {{"<Store_Info ID=\"fax\">\\VellixFax</Store_Info>",
           "<Store_Info ID=\"fax\">\\VellixFax</Store_Info>"
           "<Store_Info ID=\"up\">\\..\\..\\..\\..\\twain_32\\Contoso</Store_Info>"
           "<Store_Info ID=\"slash\">/../../../../twain_32/Contoso</Store_Info>"
           "<Store_Info ID=\"drive\">C:\\Windows\\twain_32\\Contoso</Store_Info>"
           "<Store_Info ID=\"device\">\\\\?\\C:\\Windows\\twain_32\\Contoso</Store_Info>"
           "<Store_Info ID=\"device2\">\\\\.\\C:\\Windows\\twain_32\\Contoso</Store_Info>"
           "<Store_Info ID=\"unc\">\\\\localhost\\C$\\Windows\\twain_32\\Contoso</Store_Info>"
           "<Store_Info ID=\"stream\">\\3:stream</Store_Info>"
           "<Store_Info ID=\"con\">\\CON</Store_Info><Store_Info ID=\"nul\">\\NUL</Store_Info>"
           "<Store_Info ID=\"self\">\\</Store_Info><Store_Info ID=\"dot\">\\.</Store_Info>"
           "<Store_Info ID=\"parent\">\\3\\..</Store_Info>"}}},
    });
}

TEST_F(UninstallOverDemoSuite, PrinterMonitorAndProcessNamesWithQuotesPercentSignsAndControlCharacters)
{
    // The queues case has no edits: the hostile queues exist before the run and, as marks, may be
    // removed. The other cases rename monitors and add process names, where the XML character
    // references put control characters into the names once the description is parsed.
    RunCases("names", {
        {"printer queues", {}, {L"Vellix Q\" /n \"Contoso LaserJet 100", L"Vellix %SystemRoot% 100%",
                               L"Vellix \x01\x07 Bell\tTab", L"Contoso LaserJet 100\""}},
        {"monitors",
         {{"<lmmonitor>Vellix Language Monitor</lmmonitor>", "<lmmonitor>\"Contoso Port Monitor\"</lmmonitor>"},
          {"<tcpmonitor>Vellix TCP/IP Port</tcpmonitor>", "<tcpmonitor>%Contoso Port Monitor%&#9;&#1;</tcpmonitor>"}}},
        {"monitors by near names",
         {{"<lmmonitor>Vellix Language Monitor</lmmonitor>", "<lmmonitor>Contoso Port Monitor&#10;</lmmonitor>"},
          {"<tcpmonitor>Vellix TCP/IP Port</tcpmonitor>", "<tcpmonitor> Contoso Port Monitor</tcpmonitor>"}}},
        {"processes",
         {{"<files>VxScanPush.exe</files>",
           "<files>VxScanPush.exe</files><files>\"ContosoTray.exe\"</files><files>%ContosoTray%.exe</files>"
           "<files>ContosoTray.exe&#9;</files><files>Contoso&#1;Tray.exe</files><files>*</files>"
           "<files>*.exe</files><files></files><files>..\\ContosoTray.exe</files>"
           "<files>ContosoTray.exe:stream</files><files>C:\\Program Files\\Contoso\\ContosoTray.exe</files>"}}},
    });
}

TEST_F(UninstallOverDemoSuite, ModelNamesThatAreEmptyOrNameTheRegistrysOwnKeys)
{
    // The first two cases keep the original model and add empty, climbing, quoted and registry-key
    // names after it; the third puts an empty model before the first one.
    RunCases("models", {
        {"empty and root children",
         {{"<Model_Info type=\"Printer\">Vellix CP-4500 Series</Model_Info>",
           "<Model_Info type=\"Printer\">Vellix CP-4500 Series</Model_Info>"
           "<Model_Info type=\"Printer\"></Model_Info><Model_Info type=\"Printer\">Microsoft</Model_Info>"
           "<Model_Info type=\"Printer\">Classes</Model_Info><Model_Info type=\"Printer\">Wine</Model_Info>"
           "<Model_Info type=\"Printer\">Software</Model_Info>"}}},
        {"climbing, quoted and control characters",
         {{"<Model_Info type=\"Printer\">Vellix CP-4500 Series</Model_Info>",
           "<Model_Info type=\"Printer\">Vellix CP-4500 Series</Model_Info>"
           "<Model_Info type=\"Printer\">..</Model_Info><Model_Info type=\"Printer\">..\\Contoso</Model_Info>"
           "<Model_Info type=\"Printer\">\\Microsoft</Model_Info>"
           "<Model_Info type=\"Printer\">\"Contoso LaserJet 100\"</Model_Info>"
           "<Model_Info type=\"Printer\">%Contoso% 100%</Model_Info>"
           "<Model_Info type=\"Printer\">Contoso&#9;&#1;LaserJet</Model_Info>"}}},
        {"a first model that is empty",
         {{"<Model_Info type=\"Printer\">Vellix LX-2100 Series</Model_Info>",
           "<Model_Info type=\"Printer\"></Model_Info><Model_Info type=\"Printer\">Vellix LX-2100 Series</Model_Info>"}}},
    });
}

// ---- a neighbour at work during the whole run ---------------------------------------------
// neighbour-writer.exe rewrites its files (in its own folders and beside the suite's folders
// under the suite's parents) and registry values from before the uninstall starts until after
// it has ended, and then checks them itself.
struct NeighbourWriter {
    // Manual-reset named events created by StartNeighbourWriter; their names are passed to the
    // writer on its command line.
    HANDLE stop = nullptr;
    HANDLE ready = nullptr;
    ChildProcess process;
    bool started = false;
    // Stays at this value unless StopNeighbourWriter receives a result, so a writer that was never
    // finished cannot read as a clean exit of 0.
    DWORD exitCode = 0xFFFFFFFF;
    std::string report;
};
// The start and stop hooks take no arguments, so they share the writer's state through this
// global.
NeighbourWriter g_writer;

void StartNeighbourWriter()
{
    // The tick count joins the unique name, so each run's events get fresh names and do not open
    // events left from an earlier writer.
    std::wstring stem = UniqueName(L"NeighbourWriter") + L"_" + std::to_wstring(GetTickCount64());
    g_writer.stop = CreateEventW(nullptr, TRUE, FALSE, (stem + L"_stop").c_str());
    g_writer.ready = CreateEventW(nullptr, TRUE, FALSE, (stem + L"_ready").c_str());
    ChildOptions options;
    options.console = true;
    std::wstring program = ExecutableFolder() + L"neighbour-writer.exe";
    // The program path is quoted because the executable folder may contain spaces.
    g_writer.started = g_writer.process.Start(L"\"" + program + L"\" " + stem + L"_stop " + stem + L"_ready", options);
    if (g_writer.started)
        WaitForSingleObject(g_writer.ready, 30000);
}

void StopNeighbourWriter()
{
    if (!g_writer.started)
        return;
    // Signals the writer to stop, then waits up to 60 s for it to end; its output and exit code
    // are kept for the test to check.
    SetEvent(g_writer.stop);
    ChildResult result = g_writer.process.Finish(60000);
    g_writer.report = result.out;
    g_writer.exitCode = result.exitCode;
    CloseHandle(g_writer.stop);
    CloseHandle(g_writer.ready);
}

TEST_F(UninstallOverDemoSuite, ANeighbourWritingThroughoutTheRunLosesNothing)
{
    ASSERT_TRUE(baseline_->installed) << baseline_->installOutput;
    // The start hook runs before the uninstall and the stop hook after it, so the writer is at
    // work through the whole run.
    SuiteRun run = RunFullUninstallOnDemoSuite(DemoDescriptionText(), {}, &StartNeighbourWriter, &StopNeighbourWriter);
    ASSERT_TRUE(g_writer.started) << "neighbour-writer.exe did not start";
    EXPECT_EQ(0u, g_writer.exitCode) << g_writer.report;
    std::printf("[ load     ] %s", g_writer.report.c_str());
    // The writer's own entries change by design; it has checked them itself.
    CheckRun("load: the demo description with a neighbour writing", run, {L"neighbour-load", L"\\neighbourload"});
    // Checked here because CheckRun tolerates suite items being left; with the unedited
    // description the run must still take them all.
    EXPECT_EQ(0, run.suitePresent);
}

}  // namespace
