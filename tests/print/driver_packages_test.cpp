// Driver packages on real state of the prefix: packages are put into VxDIFxAPI.dll's driver-store
// model (INF copies in the Windows INF folder, records in the registry), the library is copied
// into a suite program folder below Program Files named by the setup description, the
// operation runs, and what is left of the store is looked at. OEM INF copies are made in the
// Windows INF folder (or a scratch one) and looked for afterwards. Overrides play the Windows
// versions, the waits and a library without its entry points.
#include "print/driver_packages.h"
#include "setup_writer.h"

#include "base/bounded_text.h"
#include "app/suite_values.h"
#include "driver_store.h"
#include "import_override.h"
#include "platform/difx/driver_store_model.h"
#include "platform_state.h"
#include "setup/setup_description.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The module that the operations load from the suite folder. LibraryLoaded checks by this name
// that each operation unloaded it again.
const wchar_t kLibraryName[] = L"VxDIFxAPI.dll";
// The library entry that Describe uses unless a test gives its own. The cases below expect
// %Systembit% to lead to the x64 folder that SetUp fills.
const char kDefaultLibraryEntry[] = "<source_dll ID=\"DIFX\">%Systembit%\\VxDIFxAPI.dll</source_dll>";
// The second piece of the suite's folder; the first is unique to each test.
const wchar_t kSecondPiece[] = L"\\Suite";

// Fixed texts the operations write to the trace, each followed by the path or result it refers to,
// as the expected line lists show.
const std::wstring kInfLocationLine = L"Is inf file in TempDirectory path";
const std::wstring kPrinterStorePathLine = L"DriverStoreInfPath's inf path!!";
const std::wstring kPrinterGetPathFailedLine = L"DriverPackageGetPath step 2 fail !!!";
const std::wstring kUninstallFailedLine = L"DriverPackageUninstall fail !!!";
const std::wstring kFaxStorePathLine = L"Fax DriverStoreInfPath's inf path!!";
const std::wstring kFaxGetPathFailedLine = L"Fax DriverPackageGetPath step 2 fail !!!";
const std::wstring kFaxUninstallFailedLine = L"Fax DriverPackageUninstall fail !!!";

// The error the library returns for an INF with no package in the store. The flag bits below are
// those passed to DriverPackageUninstallW or expected in its calls.
constexpr DWORD kErrorDriverPackageNotInStore = 0xE0000302;
constexpr DWORD kDriverPackageForce = 0x4;
constexpr DWORD kDriverPackageSilent = 0x2;
constexpr DWORD kDriverPackageDeleteFiles = 0x20;
constexpr DWORD kDriverPackageRepair = 0x1;

using GetPathFunction = DWORD(WINAPI*)(PCWSTR, PWSTR, DWORD*);
using UninstallFunction = DWORD(WINAPI*)(PCWSTR, DWORD, const void*, BOOL*);

// The result of SHGetFolderPathW is not checked. On failure the zeroed buffer yields an empty
// string.
std::wstring ProgramFilesFolder()
{
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, folder);
    return folder;
}

const char kMinimalInf[] = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";

// Creates the folders above the file first, so that deep test paths can be written. Only the
// result of the write is returned.
bool WriteInf(const std::wstring& path, const std::string& text = kMinimalInf)
{
    MakeFolders(path.substr(0, path.rfind(L'\\')));
    return WriteTextFile(path, text);
}

// ---- overrides -------------------------------------------------------------------------
std::vector<DWORD> g_waits;
// Installed in place of Sleep. It records each wait instead of pausing, so a test runs at once and
// can compare the pauses taken.
void WINAPI RecordSleep(DWORD milliseconds)
{
    g_waits.push_back(milliseconds);
}

using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE, LPCSTR);
GetProcAddressFunction g_getProcAddress = nullptr;
const char* g_hiddenEntryPoint = nullptr;
// Installed in place of GetProcAddress. It returns null only for the name in g_hiddenEntryPoint
// and forwards every other lookup, ordinals included, to the function saved in g_getProcAddress.
FARPROC WINAPI HideEntryPoint(HMODULE module, LPCSTR name)
{
    if (g_hiddenEntryPoint != nullptr && !IS_INTRESOURCE(name) && strcmp(name, g_hiddenEntryPoint) == 0)
        return nullptr;
    return g_getProcAddress(module, name);
}

// DriverPackageUninstallW as the uninstaller calls it: each call recorded, then passed on.
struct UninstallCall {
    std::wstring path;
    DWORD flags;
    // Records only whether a pointer was given, not what it points to.
    bool installerInfo;
};
std::vector<UninstallCall> g_uninstallCalls;
UninstallFunction g_libraryUninstall = nullptr;

// A null path is logged as "(null)", so it stays distinct from the empty path that tests expect
// for a package not found.
DWORD WINAPI RecordUninstall(PCWSTR infPath, DWORD flags, const void* installerInfo, BOOL* needReboot)
{
    g_uninstallCalls.push_back({infPath ? infPath : L"(null)", flags, installerInfo != nullptr});
    return g_libraryUninstall(infPath, flags, installerInfo, needReboot);
}

// Only a successful lookup of DriverPackageUninstallW by name is swapped. The real address is kept
// for RecordUninstall to forward to, and the recording function is handed out in its place.
FARPROC WINAPI HandOutRecordingUninstall(HMODULE module, LPCSTR name)
{
    FARPROC found = g_getProcAddress(module, name);
    if (found != nullptr && !IS_INTRESOURCE(name) && strcmp(name, "DriverPackageUninstallW") == 0) {
        g_libraryUninstall = reinterpret_cast<UninstallFunction>(reinterpret_cast<void*>(found));
        found = reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RecordUninstall));
    }
    return found;
}

class UninstallRecorder {
public:
    // The override is live from construction on. The call log is cleared, so each recorder sees
    // only the calls made while it exists.
    UninstallRecorder()
        : override_("kernel32.dll", "GetProcAddress", reinterpret_cast<const void*>(&HandOutRecordingUninstall))
    {
        g_getProcAddress = override_.original<GetProcAddressFunction>();
        g_uninstallCalls.clear();
    }
    bool active() const { return override_.active(); }

    // Every call named the package by its copy in the store, forced (and with any further
    // flags given), without installer information.
    void ExpectForcedUninstallsOf(const std::vector<std::wstring>& storePaths, DWORD moreFlags = 0) const
    {
        // Paths are compared in order: the expected store paths must be listed in call order. An
        // empty list demands that no call was made at all.
        std::vector<std::wstring> paths;
        for (const UninstallCall& call : g_uninstallCalls) {
            paths.push_back(call.path);
            EXPECT_EQ(kDriverPackageForce | moreFlags, call.flags) << Narrow(call.path);
            EXPECT_FALSE(call.installerInfo) << Narrow(call.path);
        }
        EXPECT_EQ(storePaths, paths);
    }

private:
    ImportOverride override_;
};

// The version that ReportVersion hands to GetVersionExW callers. Tests set these before each
// operation.
DWORD g_majorVersion = 0;
DWORD g_minorVersion = 0;
BOOL WINAPI ReportVersion(LPOSVERSIONINFOW info)
{
    info->dwMajorVersion = g_majorVersion;
    info->dwMinorVersion = g_minorVersion;
    info->dwBuildNumber = 2195;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = L'\0';
    return TRUE;
}

std::wstring g_windowsFolder;
// Keeps GetWindowsDirectoryW's contract. When the buffer is too small it returns the size needed
// with the terminator, and otherwise the length copied without it. For example, a 20-character
// folder with size 20 returns 21 and copies nothing.
UINT WINAPI ReportWindowsFolder(LPWSTR buffer, UINT size)
{
    if (g_windowsFolder.size() >= size)
        return static_cast<UINT>(g_windowsFolder.size() + 1);
    CopyText(buffer, size, g_windowsFolder.c_str());
    return static_cast<UINT>(g_windowsFolder.size());
}

// ---- a suite program folder with the library, and packages in the store -----------------
class DriverPackagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A unique first piece keeps separate runs apart. It starts with a backslash, so it
        // appends directly to the Program Files folder.
        firstPiece_ = L"\\" + UniqueName(L"VxPkg");
        // As the uninstaller spells it: every piece after a backslash of its own.
        programFolder_ = ProgramFilesFolder() + L"\\" + firstPiece_ + L"\\" + kSecondPiece + L"\\";
        // The folders are made with single separators. programFolder_ names the same folder with
        // two backslashes at each join and a trailing one, and trace lines and source paths are
        // expected in that spelling.
        ASSERT_TRUE(MakeFolders(ProgramFilesFolder() + firstPiece_ + kSecondPiece));
        // The library goes into the x64 subfolder, where the default entry's %Systembit% leads in
        // these tests.
        ASSERT_TRUE(PlaceLibrary(L"x64\\"));
        // The scanner operation runs only when ScannerFlag is exactly "1", as a test below checks.
        // TearDown empties it again.
        CopyText(ScannerFlag, L"1");
        g_waits.clear();
    }

    void TearDown() override
    {
        // Removes every package that Install put into the store, whether or not the test's
        // operation already removed it.
        for (const std::wstring& name : published_)
            RemoveStorePackage(name);
        // Removes the whole unique folder tree and unloads the description, so the next test
        // starts with neither.
        RemoveTree(ProgramFilesFolder() + firstPiece_);
        UnloadSetupDescription();
        ScannerFlag[0] = L'\0';
    }

    // A path below the suite's program folder, spelled plainly.
    std::wstring InProgram(const std::wstring& relative) const
    {
        return ProgramFilesFolder() + firstPiece_ + kSecondPiece + L"\\" + relative;
    }

    bool PlaceLibrary(const std::wstring& folder)
    {
        // Copies over any earlier copy and returns the result of CopyFileW.
        MakeFolders(InProgram(folder));
        return CopyFileW((ExecutableFolder() + kLibraryName).c_str(), InProgram(folder + kLibraryName).c_str(), FALSE);
    }

    // Writes the INF into the program folder and puts its package into the store.
    std::wstring Install(const std::wstring& relative, const std::vector<std::wstring>& files = {},
                         const std::vector<std::wstring>& devices = {})
    {
        // Each package gets a fresh published name. It is recorded before any check can stop the
        // test, so TearDown still removes it.
        std::wstring name = UniquePublishedName();
        EXPECT_TRUE(WriteInf(InProgram(relative)));
        // files are driver files of the package. devices are hardware ids it is installed on,
        // which makes an uninstall without the force flag fail with ERROR_DEVICE_IN_USE, as the
        // library test shows.
        EXPECT_TRUE(AddStorePackage(name, InProgram(relative), files, devices));
        published_.push_back(name);
        return name;
    }

    // Writes SetupInfo.xml with the suite's folder, the library entry and `body`, and loads it.
    bool Describe(const std::string& body, const std::string& libraryEntry = kDefaultLibraryEntry)
    {
        // The two CreateFolder pieces name the suite folder under Program Files, and DLL_NORMAL
        // carries the library entry. `body` adds the INF sections that the operations read.
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SERTUP_INFO>\n"
                          "<CreateFolder><Folder><Dir>" +
                          Narrow(firstPiece_) + "</Dir><Dir>" + Narrow(kSecondPiece) +
                          "</Dir></Folder></CreateFolder>\n"
                          "<DLL_NORMAL>" +
                          libraryEntry + "</DLL_NORMAL>\n" + body + "\n</SERTUP_INFO>\n";
        // Returns false when either writing the file beside the executable or loading it fails.
        return WriteTextFile(ExecutableFolder() + kSetupFileName, xml) && LoadSetupDescription();
    }

    std::wstring firstPiece_;
    std::wstring programFolder_;
    std::vector<std::wstring> published_;
};

bool LibraryLoaded()
{
    // A module still mapped under the library's name shows that an operation left it loaded.
    return GetModuleHandleW(kLibraryName) != nullptr;
}

TEST_F(DriverPackagesTest, PrinterPackagesAreUninstalledExceptMarkedAndMissingOnes)
{
    // Still installed on a device: only a forced uninstall removes it.
    std::wstring printer = Install(L"x64\\Printer\\vxprint.inf", {}, {L"USBPRINT\\VELLIXLX-2100_SERIES\\1"});
    // The web INF is listed but its package is kept. The trace shows it recognised as the EWS INF,
    // upper-cased.
    std::wstring web = Install(L"x64\\Web\\vxews.inf");
    // This package stays in the store while its INF is deleted from the program folder. No store
    // path is found for it, so its uninstall call gets an empty path and its record survives.
    std::wstring gone = Install(L"x64\\Printer\\gone.inf");
    ASSERT_TRUE(DeleteFileW(InProgram(L"x64\\Printer\\gone.inf").c_str()));
    // An INF with no package at all causes neither an uninstall call nor any trace line.
    ASSERT_TRUE(WriteInf(InProgram(L"x64\\Printer\\never.inf")));  // in the program folder, not in the store
    ASSERT_TRUE(Describe("<INF>"
                         "<Infinpackage>x64\\Printer\\vxprint.inf</Infinpackage>"
                         "<Infinpackage>x64\\Web\\vxews.inf</Infinpackage>"
                         "<Infinpackage>x64\\Printer\\gone.inf</Infinpackage>"
                         "<Infinpackage>x64\\Printer\\never.inf</Infinpackage>"
                         "</INF>"));
    UninstallRecorder uninstalls;
    ASSERT_TRUE(uninstalls.active());
    TraceRecorder trace;

    UninstallPrinterDriverPackages();

    // The missing INF gets no store path: its uninstall is asked with an empty one.
    uninstalls.ExpectForcedUninstallsOf({StoreInfPath(printer), L""});
    EXPECT_FALSE(StoreRecordExists(printer));
    EXPECT_FALSE(FileExists(StoreInfPath(printer)));
    EXPECT_TRUE(StoreRecordExists(web));
    EXPECT_TRUE(FileExists(StoreInfPath(web)));
    EXPECT_TRUE(StoreRecordExists(gone));
    EXPECT_TRUE(FileExists(StoreInfPath(gone)));
    // Trace lines follow the order of the Infinpackage entries. The failure lines belong to the
    // package whose INF was deleted.
    EXPECT_EQ(trace.Lines(), (std::vector<std::wstring>{
                                 kPrinterStorePathLine, StoreInfPath(printer),
                                 L"Got the EWS inf in unintall", L"X64\\WEB\\VXEWS.INF",
                                 kPrinterGetPathFailedLine, kPrinterStorePathLine, L"", kUninstallFailedLine,
                             }));
    EXPECT_FALSE(LibraryLoaded());
}

// An INF path that does not fit whole is passed over: cut, it would name another package's INF.
TEST_F(DriverPackagesTest, InfPathThatDoesNotFitIsPassedOver)
{
    // Three 200-character folder names push the full path far past 511 characters: the relative
    // part alone is 618.
    const std::wstring relative = L"x64\\Printer\\" + std::wstring(200, L'p') + L"\\" + std::wstring(200, L'q') +
                                  L"\\" + std::wstring(200, L'r') + L".inf";
    // The INF that the path cut to 511 characters names, with a package of its own.
    const std::wstring cutRelative = (programFolder_ + relative).substr(0, 511).substr(programFolder_.size());
    // A real package sits at the cut name, so an operation that truncated the path would find it
    // and remove it.
    std::wstring other = Install(cutRelative);
    ASSERT_TRUE(FileExists(InProgram(cutRelative)));
    ASSERT_TRUE(Describe("<INF><Infinpackage>" + Narrow(relative) + "</Infinpackage></INF>"));
    UninstallRecorder uninstalls;
    ASSERT_TRUE(uninstalls.active());
    TraceRecorder trace;

    UninstallPrinterDriverPackages();

    // The surviving record and the absence of any uninstall call show that the long entry was
    // skipped whole.
    EXPECT_TRUE(StoreRecordExists(other));
    uninstalls.ExpectForcedUninstallsOf({});
    EXPECT_EQ(trace.Lines(),
              (std::vector<std::wstring>{L"Path in the suite program folder too long, passed over:", relative}));
}

TEST_F(DriverPackagesTest, FaxPackageIsUninstalledWithoutMarkerOrFileCheck)
{
    // The same checks run for an INF still present and for one deleted after installing. Each pass
    // uses its own INF name.
    for (bool infPresent : {true, false}) {
        SCOPED_TRACE(infPresent ? "INF in the program folder" : "INF missing");
        std::wstring relative = infPresent ? L"x64\\Fax\\EwsFax.inf" : L"x64\\Fax\\EwsFaxGone.inf";
        // The package is installed on a device, so only a forced uninstall removes it.
        std::wstring fax = Install(relative, {}, {L"USBPRINT\\VELLIXMF-3300_SERIES_FAX\\1"});
        if (!infPresent) {
            ASSERT_TRUE(DeleteFileW(InProgram(relative).c_str()));
        }
        // Only the entry with Kind="FAX" belongs to the fax operation. The plain entry, whose
        // package does not exist, causes no call.
        ASSERT_TRUE(Describe("<INF><Infinpackage>x64\\Printer\\vxprint.inf</Infinpackage>"
                             "<Infinpackage Kind=\"FAX\">" +
                             Narrow(relative) + "</Infinpackage></INF>"));
        UninstallRecorder uninstalls;
        ASSERT_TRUE(uninstalls.active());
        TraceRecorder trace;

        UninstallFaxDriverPackage();

        uninstalls.ExpectForcedUninstallsOf({infPresent ? StoreInfPath(fax) : L""});
        // With the INF deleted, the store path lookup fails, an empty path is passed, and the
        // package stays.
        EXPECT_EQ(StoreRecordExists(fax), !infPresent);
        // The trace opens with the INF's location in programFolder_'s spelling, whether or not the
        // file is there.
        std::vector<std::wstring> expected = {kInfLocationLine, programFolder_ + relative};
        if (infPresent)
            expected.insert(expected.end(), {kFaxStorePathLine, StoreInfPath(fax)});
        else
            expected.insert(expected.end(), {kFaxGetPathFailedLine, kFaxStorePathLine, L"", kFaxUninstallFailedLine});
        EXPECT_EQ(trace.Lines(), expected);
        EXPECT_FALSE(LibraryLoaded());
    }
}

TEST_F(DriverPackagesTest, FaxOperationDoesNothingWithoutFaxEntry)
{
    std::wstring fax = Install(L"x64\\Fax\\vxfax.inf");
    // Kind="fax" in lower case is not taken as the fax entry. With no description loaded there is
    // nothing to read. Either way the package stays and nothing is traced.
    struct Case {
        const char* name;
        bool described;
    } cases[] = {{"attribute value in another case", true}, {"no setup description", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.described)
            ASSERT_TRUE(Describe("<INF><Infinpackage Kind=\"fax\">x64\\Fax\\vxfax.inf</Infinpackage></INF>"));
        else
            UnloadSetupDescription();
        TraceRecorder trace;

        UninstallFaxDriverPackage();

        EXPECT_TRUE(StoreRecordExists(fax));
        EXPECT_TRUE(trace.Lines().empty());
    }
}

TEST_F(DriverPackagesTest, ScannerPackagesAreUninstalledOnceEachWithPauses)
{
    // Entries a and b are the same, c differs from them only in case, d names no file, and e is
    // relative without %Systembit%.
    std::wstring scanner = Install(L"x64\\Scanner\\vxscan.inf", {}, {L"USB\\VID_1234&PID_5678\\1"});
    std::wstring second = Install(L"x64\\Scanner\\second.inf");
    ASSERT_TRUE(Describe("<SCINF>"
                         "<InfPath ID=\"a\">%Systembit%\\Scanner\\vxscan.inf</InfPath>"
                         "<InfPath ID=\"b\">%Systembit%\\Scanner\\vxscan.inf</InfPath>"
                         "<InfPath ID=\"c\">%Systembit%\\Scanner\\VXSCAN.INF</InfPath>"
                         "<InfPath ID=\"d\">%Systembit%\\Scanner\\absent.inf</InfPath>"
                         "<InfPath ID=\"e\">x64\\Scanner\\second.inf</InfPath>"
                         "</SCINF>"));
    // Pauses are recorded rather than taken, so the test can compare them without waiting.
    OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &RecordSleep);
    UninstallRecorder uninstalls;
    ASSERT_TRUE(uninstalls.active());
    TraceRecorder trace;

    UninstallScannerDriverPackages();

    // Three calls are expected. Entry a is removed and its duplicate b dropped. Entry c finds the
    // package already gone and passes an empty path. Entry e is removed, and the absent file of d
    // causes no call.
    uninstalls.ExpectForcedUninstallsOf({StoreInfPath(scanner), L"", StoreInfPath(second)});
    EXPECT_FALSE(StoreRecordExists(scanner));
    EXPECT_FALSE(StoreRecordExists(second));
    // The duplicate is dropped; the entry in another case is processed and finds its package
    // gone; the missing file is only waited for.
    EXPECT_EQ(g_waits, (std::vector<DWORD>{200, 200, 200, 200}));
    // The location line and programFolder_ appear once at the start, then one line or failure set
    // per processed entry.
    EXPECT_EQ(trace.Lines(), (std::vector<std::wstring>{
                                 kInfLocationLine, programFolder_,
                                 StoreInfPath(scanner),
                                 L"", kUninstallFailedLine,
                                 StoreInfPath(second),
                             }));
    EXPECT_FALSE(LibraryLoaded());
}

// Where no window may be shown (the console program, in session 0 under a deployment engine),
// the library is asked to be silent too; it honours the flag and removes the packages as before.
TEST_F(DriverPackagesTest, WithoutWindowsEveryPackageIsUninstalledSilently)
{
    std::wstring printer = Install(L"x64\\Printer\\vxprint.inf", {}, {L"USBPRINT\\VELLIXLX-2100_SERIES\\1"});
    std::wstring fax = Install(L"x64\\Fax\\vxfax.inf");
    std::wstring scanner = Install(L"x64\\Scanner\\vxscan.inf");
    ASSERT_TRUE(Describe("<INF><Infinpackage>x64\\Printer\\vxprint.inf</Infinpackage>"
                         "<Infinpackage Kind=\"FAX\">x64\\Fax\\vxfax.inf</Infinpackage></INF>"
                         "<SCINF><InfPath ID=\"a\">%Systembit%\\Scanner\\vxscan.inf</InfPath></SCINF>"));
    OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &RecordSleep);
    UninstallRecorder uninstalls;
    ASSERT_TRUE(uninstalls.active());

    // Passing false marks a run where no window may be shown. Every call then carries the silent
    // flag on top of force.
    UninstallPrinterDriverPackages(false);
    UninstallFaxDriverPackage(false);
    UninstallScannerDriverPackages(false);

    // The printer operation takes every Infinpackage entry, the fax one too: the fax operation
    // then finds its package gone, and asks with an empty store path.
    uninstalls.ExpectForcedUninstallsOf({StoreInfPath(printer), StoreInfPath(fax), L"", StoreInfPath(scanner)},
                                        kDriverPackageSilent);
    for (const std::wstring& package : {printer, fax, scanner}) {
        EXPECT_FALSE(StoreRecordExists(package)) << Narrow(package);
        EXPECT_FALSE(FileExists(StoreInfPath(package))) << Narrow(package);
    }
}

TEST_F(DriverPackagesTest, ScannerPackagesStayUnlessTheScannerFlagIsExactlyOne)
{
    std::wstring scanner = Install(L"x64\\Scanner\\vxscan.inf");
    ASSERT_TRUE(Describe("<SCINF><InfPath ID=\"a\">%Systembit%\\Scanner\\vxscan.inf</InfPath></SCINF>"));
    OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &RecordSleep);
    // Only exactly "1" enables the operation. An empty flag, "0", a leading zero or any space
    // leaves the package, with no trace and no waits.
    for (const wchar_t* flag : {L"", L"0", L"01", L" 1", L"1 "}) {
        SCOPED_TRACE(Narrow(flag));
        // Writes into the same buffer that SetUp fills with "1" and TearDown empties.
        CopyText(ScannerFlag, flag);
        TraceRecorder trace;

        UninstallScannerDriverPackages();

        EXPECT_TRUE(StoreRecordExists(scanner));
        EXPECT_TRUE(trace.Lines().empty());
        EXPECT_TRUE(g_waits.empty());
    }
}

TEST_F(DriverPackagesTest, LibraryIsFoundAsTheSetupDescriptionNamesIt)
{
    // The entry must spell %Systembit% and the ID value exactly. Extra attributes and a repeated
    // %Systembit% are accepted, while a wrong file name or an empty entry is not.
    struct Case {
        const char* entry;
        const wchar_t* placedIn;
        bool uninstalls;
    } cases[] = {
        {"<source_dll ID=\"DIFX\">%Systembit%\\VxDIFxAPI.dll</source_dll>", L"x64\\", true},
        {"<source_dll ID=\"DIFX\">Difx\\VxDIFxAPI.dll</source_dll>", L"Difx\\", true},
        {"<source_dll ID=\"DIFX\">%Systembit%\\%Systembit%\\VxDIFxAPI.dll</source_dll>", L"x64\\x64\\", true},
        {"<source_dll Bits=\"64\" ID=\"DIFX\">%Systembit%\\VxDIFxAPI.dll</source_dll>", L"x64\\", true},
        {"<source_dll ID=\"DIFX\">%SYSTEMBIT%\\VxDIFxAPI.dll</source_dll>", L"x64\\", false},
        {"<source_dll ID=\"difx\">%Systembit%\\VxDIFxAPI.dll</source_dll>", L"x64\\", false},
        {"<source_dll ID=\"DIFX\">%Systembit%\\Missing.dll</source_dll>", L"x64\\", false},
        {"<source_dll ID=\"DIFX\"></source_dll>", L"", false},
    };
    // Each case uses its own INF name, because packages from cases that did not uninstall stay in
    // the store until TearDown.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The library is present in every case; the empty entry's case places it in the suite
        // folder itself. Each failure therefore comes from how the entry is read.
        ASSERT_TRUE(PlaceLibrary(c.placedIn));
        std::string relative = "x64\\Printer\\vxprint" + std::to_string(++index) + ".inf";
        std::wstring printer = Install(std::wstring(relative.begin(), relative.end()));
        ASSERT_TRUE(Describe("<INF><Infinpackage>" + relative + "</Infinpackage></INF>", c.entry));

        UninstallPrinterDriverPackages();

        EXPECT_EQ(StoreRecordExists(printer), !c.uninstalls);
        EXPECT_FALSE(LibraryLoaded());
    }
}

TEST_F(DriverPackagesTest, LibraryWithoutAnEntryPointLeavesEveryPackage)
{
    std::wstring printer = Install(L"x64\\Printer\\vxprint.inf");
    std::wstring fax = Install(L"x64\\Fax\\vxfax.inf");
    std::wstring scanner = Install(L"x64\\Scanner\\vxscan.inf");
    ASSERT_TRUE(Describe("<INF><Infinpackage>x64\\Printer\\vxprint.inf</Infinpackage>"
                         "<Infinpackage Kind=\"FAX\">x64\\Fax\\vxfax.inf</Infinpackage></INF>"
                         "<SCINF><InfPath ID=\"a\">%Systembit%\\Scanner\\vxscan.inf</InfPath></SCINF>"));
    OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &RecordSleep);
    // Each pass hides one of the two entry points that the operations look up. With either one
    // missing, no package is touched and no pause is taken.
    g_hiddenEntryPoint = nullptr;
    OVERRIDE_IMPORT(getProcAddress, "kernel32.dll", GetProcAddress, &HideEntryPoint);
    // The real GetProcAddress is saved for HideEntryPoint to forward every other name to.
    g_getProcAddress = getProcAddress.original<GetProcAddressFunction>();
    for (const char* hidden : {"DriverPackageGetPathW", "DriverPackageUninstallW"}) {
        SCOPED_TRACE(hidden);
        g_hiddenEntryPoint = hidden;

        UninstallPrinterDriverPackages();
        UninstallFaxDriverPackage();
        UninstallScannerDriverPackages();

        EXPECT_TRUE(StoreRecordExists(printer));
        EXPECT_TRUE(StoreRecordExists(fax));
        EXPECT_TRUE(StoreRecordExists(scanner));
        EXPECT_TRUE(g_waits.empty());
        EXPECT_FALSE(LibraryLoaded());
    }
}

// ---- the library itself, as the uninstaller and an installer rely on it -----------------
class DriverPackageLibraryTest : public DriverPackagesTest {
protected:
    // Loads the library from beside the executable and resolves both entry points, for tests that
    // call it directly rather than through the operations.
    void SetUp() override
    {
        DriverPackagesTest::SetUp();
        library_ = LoadLibraryW((ExecutableFolder() + kLibraryName).c_str());
        ASSERT_NE(library_, nullptr);
        getPath_ = reinterpret_cast<GetPathFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_, "DriverPackageGetPathW")));
        uninstall_ = reinterpret_cast<UninstallFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_, "DriverPackageUninstallW")));
        ASSERT_NE(getPath_, nullptr);
        ASSERT_NE(uninstall_, nullptr);
    }

    void TearDown() override
    {
        // library_ is null when LoadLibraryW failed, and then there is nothing to free.
        if (library_ != nullptr)
            FreeLibrary(library_);
        DriverPackagesTest::TearDown();
    }

    HMODULE library_ = nullptr;
    GetPathFunction getPath_ = nullptr;
    UninstallFunction uninstall_ = nullptr;
};

TEST_F(DriverPackageLibraryTest, PathOfAPackageIsReportedWithItsSize)
{
    std::wstring package = Install(L"x64\\Printer\\vxprint.inf");
    // Named as the uninstaller names it, with doubled backslashes.
    std::wstring source = programFolder_ + L"x64\\Printer\\vxprint.inf";
    std::wstring expected = StoreInfPath(package);
    // Sizes count the terminating null: a 40-character store path needs 41.
    DWORD needed = static_cast<DWORD>(expected.size() + 1);

    DWORD count = 0;
    // With no buffer the call fails with ERROR_INSUFFICIENT_BUFFER and reports the size needed.
    EXPECT_EQ(getPath_(source.c_str(), nullptr, &count), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, needed);

    // A buffer one short gets the same error and size and stays untouched, as its first '#' shows.
    std::vector<wchar_t> small(needed - 1, L'#');
    count = needed - 1;
    EXPECT_EQ(getPath_(source.c_str(), small.data(), &count), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, needed);
    EXPECT_EQ(small[0], L'#');

    // A buffer of exactly the needed size succeeds, and count still holds the size with the
    // terminator.
    std::vector<wchar_t> exact(needed, L'#');
    count = needed;
    EXPECT_EQ(getPath_(source.c_str(), exact.data(), &count), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(std::wstring(exact.data()), expected);
    EXPECT_EQ(count, needed);
}

TEST_F(DriverPackageLibraryTest, PathRequestsThatFindNoPackageFail)
{
    // This INF exists without a package, while missing.inf does not exist at all.
    ASSERT_TRUE(WriteInf(InProgram(L"x64\\Printer\\never.inf")));
    std::wstring never = InProgram(L"x64\\Printer\\never.inf");
    std::wstring missing = InProgram(L"x64\\Printer\\missing.inf");
    DWORD count = 0;
    struct Case {
        const wchar_t* infPath;
        DWORD* count;
        DWORD expected;
    } cases[] = {
        {never.c_str(), &count, kErrorDriverPackageNotInStore},
        {missing.c_str(), &count, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)},
        {L"", &count, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
        {nullptr, &count, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
        {never.c_str(), nullptr, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.infPath ? c.infPath : L"(null)"));
        count = 0;
        EXPECT_EQ(getPath_(c.infPath, nullptr, c.count), c.expected);
        // No failing case writes count.
        EXPECT_EQ(count, 0u);
    }
}

TEST_F(DriverPackageLibraryTest, UninstallRemovesTheStoreCopyAndRecordAndFilesOnRequest)
{
    struct Case {
        // Success removes the record, the store copy and its twin together. The package's files go
        // only with the delete-files flag, and a package on a device needs force.
        const char* name;
        DWORD flags;
        bool byStorePath;
        bool onDevice;
        DWORD expected;
        bool filesGo;
    } cases[] = {
        {"forced, by store path", kDriverPackageForce, true, false, ERROR_SUCCESS, false},
        {"plain, by source path", 0, false, false, ERROR_SUCCESS, false},
        {"deleting files", kDriverPackageForce | kDriverPackageDeleteFiles, false, false, ERROR_SUCCESS, true},
        {"unsupported flag", kDriverPackageRepair, true, false, ERROR_INVALID_PARAMETER, false},
        {"plain, installed on a device", kDriverPackageDeleteFiles, true, true, ERROR_DEVICE_IN_USE, false},
        {"forced, installed on a device", kDriverPackageForce | kDriverPackageDeleteFiles, true, true, ERROR_SUCCESS,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A driver file of the package. WriteInf is used only to create its folders and write it.
        std::wstring file = InProgram(UniqueName(L"System\\vxdrv") + L".dll");
        ASSERT_TRUE(WriteInf(file, "binary"));
        std::wstring relative = UniqueName(L"x64\\Printer\\vxprint") + L".inf";
        std::wstring package =
            Install(relative, {file}, c.onDevice ? std::vector<std::wstring>{L"USBPRINT\\VELLIX\\1"} : std::vector<std::wstring>{});
        std::wstring storeInf = StoreInfPath(package);
        // The precompiled twin is the store INF's name with its last three characters replaced by
        // PNF, as x.inf becomes x.PNF.
        std::wstring twin = storeInf.substr(0, storeInf.size() - 3) + L"PNF";
        ASSERT_TRUE(WriteTextFile(twin, "precompiled"));
        // The package is named either by its store copy or by its source INF in programFolder_'s
        // spelling.
        std::wstring named = c.byStorePath ? storeInf : programFolder_ + relative;
        // needReboot starts as TRUE, so seeing it FALSE afterwards shows that the library wrote
        // it.
        BOOL needReboot = TRUE;

        EXPECT_EQ(uninstall_(named.c_str(), c.flags, nullptr, &needReboot), c.expected);

        bool gone = c.expected == ERROR_SUCCESS;
        EXPECT_EQ(StoreRecordExists(package), !gone);
        EXPECT_EQ(FileExists(storeInf), !gone);
        EXPECT_EQ(FileExists(twin), !gone);
        EXPECT_EQ(FileExists(file), !c.filesGo);
        EXPECT_FALSE(needReboot);
        if (gone) {
            // A second uninstall of the same name finds nothing left in the store.
            EXPECT_EQ(uninstall_(named.c_str(), c.flags, nullptr, &needReboot), kErrorDriverPackageNotInStore);
        }
    }
}

// The precompiled twin is named from the published name alone: a published name without a dot
// has none, even when a folder of the Windows path has a dot.
TEST_F(DriverPackageLibraryTest, TwinOfAPublishedNameWithoutADotIsNotLookedForOutsideTheInfFolder)
{
    ScratchFolder scratch(L"difx");
    // The Windows folder reported to the library has a dot in one of its folder names.
    g_windowsFolder = scratch.Path() + L"\\w.dir";
    ASSERT_TRUE(MakeFolders(g_windowsFolder + L"\\inf"));
    // Where the twin's name would lead if the last dot of the whole path were taken.
    const std::wstring bait = scratch.Path() + L"\\w.PNF";
    ASSERT_TRUE(WriteTextFile(bait, "not a precompiled INF"));
    const std::wstring published = UniqueName(L"oemnodot");
    const std::wstring storeInf = g_windowsFolder + L"\\inf\\" + published;
    ASSERT_TRUE(WriteInf(InProgram(L"x64\\Printer\\nodot.inf")));
    ASSERT_TRUE(WriteTextFile(storeInf, kMinimalInf));
    // The record is made by hand under a published name without a dot, since Install would choose
    // its own name. It points back to the source INF.
    const std::wstring record = std::wstring(kDriverStoreKey) + L"\\" + published;
    ASSERT_TRUE(CreateKeyWithValue(HKEY_LOCAL_MACHINE, record, kDriverStoreOriginalInfValue,
                                   InProgram(L"x64\\Printer\\nodot.inf")));
    // Only the library's own import of GetWindowsDirectoryW is overridden, with library_ as the
    // module, so just the library sees w.dir as the Windows folder.
    ImportOverride folder("kernel32.dll", "GetWindowsDirectoryW", reinterpret_cast<const void*>(&ReportWindowsFolder),
                          library_);
    ASSERT_TRUE(folder.active());
    BOOL needReboot = TRUE;

    EXPECT_EQ(uninstall_(storeInf.c_str(), kDriverPackageForce, nullptr, &needReboot), static_cast<DWORD>(ERROR_SUCCESS));

    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, record));
    EXPECT_FALSE(FileExists(storeInf));
    EXPECT_TRUE(FileExists(bait));
    // The record is removed again in case the uninstall left it, because this package is not in
    // published_.
    DeleteKeyTree(HKEY_LOCAL_MACHINE, record);
}

// ---- OEM INF copies ----------------------------------------------------------------------
std::string OemInf(const std::string& section, const std::wstring& key, const std::string& value)
{
    // An INF with one extra section holding "key = value".
    return std::string(kMinimalInf) + "\r\n[" + section + "]\r\n" + Narrow(key) + " = " + value + "\r\n";
}

class OemInfTest : public ::testing::Test {
protected:
    void TearDown() override { RemoveMade(); }

    void RemoveMade()
    {
        for (const std::wstring& path : made_) {
            DeleteFileW(path.c_str());
            // Each copy's twin is removed as well, whether or not the operation already deleted
            // them.
            DeleteFileW((path.substr(0, path.size() - 3) + L"PNF").c_str());
        }
        made_.clear();
    }

    // Writes an OEM INF copy and its precompiled twin into the folder.
    std::wstring MakeOemInf(const std::wstring& folder, const std::string& text)
    {
        // The folder must end with a backslash, since the published name is appended to it as it
        // stands.
        std::wstring path = folder + UniquePublishedName();
        made_.push_back(path);
        EXPECT_TRUE(WriteTextFile(path, text));
        EXPECT_TRUE(WriteTextFile(path.substr(0, path.size() - 3) + L"PNF", "precompiled"));
        return path;
    }

    std::vector<std::wstring> made_;
    // A unique model key per fixture, so copies left in the real INF folder by other runs cannot
    // match.
    std::wstring key_ = UniqueName(L"Vellix Model ");
};

TEST_F(OemInfTest, CopiesNamingTheModelInAModelSectionAreUninstalled)
{
    OVERRIDE_IMPORT(version, "kernel32.dll", GetVersionExW, &ReportVersion);
    g_majorVersion = 10;
    g_minorVersion = 0;
    // The value must match whole and in the same case. Models sections, decorated or not, and
    // Strings are searched, but Version is not.
    struct Case {
        const char* section;
        const char* value;
        bool removed;
    } cases[] = {
        {"Models.NTamd64", "vxprint.inf", true}, {"Models.NTx86", "vxprint.inf", true},
        {"Models", "vxprint.inf", true},         {"Strings", "vxprint.inf", true},
        {"Version", "vxprint.inf", false},       {"Models", "VXPRINT.INF", false},
        {"Models", "vxprint.inf, USBPRINT\\VELLIX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.value);
        std::wstring copy = MakeOemInf(WindowsInfFolder(), OemInf(c.section, key_, c.value));
        TraceRecorder trace;

        DeleteOemInfFiles(key_.c_str(), L"vxprint.inf");

        EXPECT_EQ(FileExists(copy), !c.removed);
        if (c.removed) {
            // The trace shows the value read next to the one expected, with the comparison result
            // 0 on the line right after.
            int value = trace.Find(L"OEM INF value \"vxprint.inf\", expected \"vxprint.inf\"");
            ASSERT_GE(value, 0);
            EXPECT_EQ(trace.Lines().at(value + 1), L"OEM INF comparison 0");
        }
    }
}

TEST_F(OemInfTest, Windows2000DeletesTheCopyWithItsTwinAndLaterVersionsUseSetupApi)
{
    OVERRIDE_IMPORT(version, "kernel32.dll", GetVersionExW, &ReportVersion);
    struct Case {
        DWORD major;
        DWORD minor;
        bool twinGoes;
    } cases[] = {{5, 0, true}, {5, 1, false}, {6, 1, false}, {10, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        g_majorVersion = c.major;
        g_minorVersion = c.minor;
        std::wstring copy = MakeOemInf(WindowsInfFolder(), OemInf("Models", key_, "VxScan_Install"));
        std::wstring twin = copy.substr(0, copy.size() - 3) + L"PNF";

        DeleteOemInfFiles(key_.c_str(), L"VxScan_Install");

        EXPECT_FALSE(FileExists(copy));
        // SetupUninstallOEMInfW of the platform removes the INF copy alone.
        EXPECT_EQ(FileExists(twin), !c.twinGoes);
    }
}

TEST_F(OemInfTest, ResultTellsWhetherAPassFoundOemInfFiles)
{
    // A scratch Windows folder, so the INF folder holds only this test's copies.
    ScratchFolder windows(L"win");
    std::wstring infFolder = windows.Path() + L"\\inf\\";
    ASSERT_TRUE(MakeFolders(windows.Path() + L"\\inf"));
    g_windowsFolder = windows.Path();
    OVERRIDE_IMPORT(folder, "kernel32.dll", GetWindowsDirectoryW, &ReportWindowsFolder);
    OVERRIDE_IMPORT(version, "kernel32.dll", GetVersionExW, &ReportVersion);
    g_majorVersion = 5;
    g_minorVersion = 0;
    struct Case {
        const char* name;
        bool matching;
        bool other;
        int expected;
    } cases[] = {
        {"empty INF folder", false, false, kOemInfNothingToDo},
        {"another model's copy", false, true, kOemInfScanComplete},
        {"the model's copy alone: gone after the first pass", true, false, kOemInfNothingToDo},
        {"the model's copy and another", true, true, kOemInfScanComplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring matching = c.matching ? MakeOemInf(infFolder, OemInf("Models", key_, "VxScan_Install")) : L"";
        std::wstring other = c.other ? MakeOemInf(infFolder, OemInf("Models", key_, "VxOther_Install")) : L"";
        TraceRecorder trace;

        EXPECT_EQ(DeleteOemInfFiles(key_.c_str(), L"VxScan_Install").code, c.expected);

        if (c.matching) {
            EXPECT_FALSE(FileExists(matching));
            EXPECT_FALSE(FileExists(matching.substr(0, matching.size() - 3) + L"PNF"));
        }
        if (c.other) {
            EXPECT_TRUE(FileExists(other));
        }
        if (!c.matching && !c.other) {
            EXPECT_TRUE(trace.Lines().empty());
        }
        // Clears the folder between cases, so each case starts with an empty INF folder.
        RemoveMade();
    }
}

TEST_F(OemInfTest, EmptyKeyOrValueDeletesNothing)
{
    ScratchFolder windows(L"win");
    std::wstring infFolder = windows.Path() + L"\\inf\\";
    ASSERT_TRUE(MakeFolders(windows.Path() + L"\\inf"));
    g_windowsFolder = windows.Path();
    OVERRIDE_IMPORT(folder, "kernel32.dll", GetWindowsDirectoryW, &ReportWindowsFolder);
    OVERRIDE_IMPORT(version, "kernel32.dll", GetVersionExW, &ReportVersion);
    g_majorVersion = 5;
    g_minorVersion = 0;
    // A copy without the key reads as empty, and one with an empty key name reads its line.
    std::wstring withoutKey = MakeOemInf(infFolder, kMinimalInf);
    std::wstring emptyKey = MakeOemInf(infFolder, std::string(kMinimalInf) + "[Models]\r\n = VxScan_Install\r\n");
    struct Case {
        const wchar_t* key;
        const wchar_t* value;
    } cases[] = {{key_.c_str(), L""}, {key_.c_str(), nullptr}, {L"", L"VxScan_Install"}, {nullptr, L"VxScan_Install"}};
    for (const Case& c : cases) {
        TraceRecorder trace;

        EXPECT_EQ(DeleteOemInfFiles(c.key, c.value).code, kOemInfNothingToDo);

        EXPECT_TRUE(FileExists(withoutKey));
        EXPECT_TRUE(FileExists(emptyKey));
        EXPECT_TRUE(trace.Lines().empty());
    }
}

}  // namespace
