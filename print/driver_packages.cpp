#include "print/driver_packages.h"

#include "base/bounded_text.h"
#include "app/environment_probe.h"
#include "base/system_library.h"
#include "app/suite_values.h"
#include "base/trace.h"
#include "setup/setup_description.h"

#include <windows.h>

#include <shlobj.h>

#include <cwchar>
#include <cwctype>
#include <iterator>

namespace {

// ---- setup description -------------------------------------------------------------------
// The installer writes the architecture folder as a token, replaced by the 64-bit one.
constexpr wchar_t kSystemBitToken[] = L"%Systembit%";
constexpr wchar_t kSystemBitFolder[] = L"x64";
// Printer packages whose INF entry holds this (in upper case) are left in the driver store.
constexpr wchar_t kPackageMarker[] = L"EWS";

// The program folder, the library path and the INF paths.
constexpr size_t kProgramPathCapacity = 512;
// Texts read from the setup description.
constexpr size_t kEntryCapacity = 1024;

// ---- the driver-package library ----------------------------------------------------------
constexpr char kGetPathEntryPoint[] = "DriverPackageGetPathW";
constexpr char kUninstallEntryPoint[] = "DriverPackageUninstallW";
using DriverPackageGetPathFunction = DWORD(WINAPI*)(PCWSTR infPath, PWSTR destInfPath, DWORD* numberOfChars);
using DriverPackageUninstallFunction = DWORD(WINAPI*)(PCWSTR infPath, DWORD flags, const void* installerInfo,
                                                      BOOL* needReboot);
// DRIVER_PACKAGE_FORCE: uninstalled even while devices or applications still use the package.
constexpr DWORD kDriverPackageForce = 0x00000004;
// DRIVER_PACKAGE_SILENT: the library shows nothing (no one may be there to answer a window).
constexpr DWORD kDriverPackageSilent = 0x00000002;
constexpr DWORD kScannerPackagePause = 200;

// ---- OEM INF copies ----------------------------------------------------------------------
constexpr size_t kWindowsPathCapacity = 260;
constexpr wchar_t kInfFolderSuffix[] = L"\\inf";
constexpr wchar_t kOemInfPattern[] = L"\\oem*.inf";
constexpr wchar_t kPathSeparator[] = L"\\";
// The sections of an OEM INF copy that name the suite's models, searched in this order: the
// 64-bit and 32-bit model sections, the undecorated one, and the strings.
constexpr const wchar_t* kModelSections[] = {L"Models.NTamd64", L"Models.NTx86", L"Models", L"Strings"};
constexpr wchar_t kPrecompiledInfExtension[] = L"PNF";
constexpr wchar_t kSetupApiLibrary[] = L"setupapi.dll";
constexpr char kUninstallOemInfEntryPoint[] = "SetupUninstallOEMInfW";
using UninstallOemInfFunction = BOOL(WINAPI*)(PCWSTR infFileName, DWORD flags, PVOID reserved);
// SUOI_FORCEDELETE: removed even while a device still uses it.
constexpr DWORD kUninstallOemInfForceDelete = 0x00000001;

// ---- trace -------------------------------------------------------------------------------
constexpr wchar_t kTraceMarkedPackageSkipped[] = L"Got the EWS inf in unintall";
constexpr wchar_t kTraceInfLocation[] = L"Is inf file in TempDirectory path";
constexpr wchar_t kTracePrinterGetPathFailed[] = L"DriverPackageGetPath step 2 fail !!!";
constexpr wchar_t kTracePrinterStorePath[] = L"DriverStoreInfPath's inf path!!";
constexpr wchar_t kTraceUninstallFailed[] = L"DriverPackageUninstall fail !!!";
constexpr wchar_t kTraceFaxGetPathFailed[] = L"Fax DriverPackageGetPath step 2 fail !!!";
constexpr wchar_t kTraceFaxStorePath[] = L"Fax DriverStoreInfPath's inf path!!";
constexpr wchar_t kTraceFaxUninstallFailed[] = L"Fax DriverPackageUninstall fail !!!";
constexpr wchar_t kTraceOemInfValueFormat[] = L"OEM INF value \"%ls\", expected \"%ls\"";
constexpr wchar_t kTraceOemInfComparisonFormat[] = L"OEM INF comparison %d";
constexpr wchar_t kTraceProgramFolderTooLong[] = L"Suite program folder too long, driver packages left";
constexpr wchar_t kTraceProgramPathTooLong[] = L"Path in the suite program folder too long, passed over:";
constexpr wchar_t kPackagesWithoutLibrary[] = L"the driver packages (the driver-package library did not load)";
constexpr wchar_t kTraceOemInfPathTooLong[] = L"OEM INF path too long, passed over:";

struct DifxEntryPoints {
    DriverPackageGetPathFunction getPath;
    DriverPackageUninstallFunction uninstall;
};

// What one kind of package traces around its uninstall; a null text is not traced.
struct PackageTraces {
    const wchar_t* getPathFailed;
    const wchar_t* storePathLabel;
    const wchar_t* uninstallFailed;
};

constexpr PackageTraces kPrinterTraces = {kTracePrinterGetPathFailed, kTracePrinterStorePath, kTraceUninstallFailed};
constexpr PackageTraces kFaxTraces = {kTraceFaxGetPathFailed, kTraceFaxStorePath, kTraceFaxUninstallFailed};
constexpr PackageTraces kScannerTraces = {nullptr, nullptr, kTraceUninstallFailed};

bool IsEmpty(const wchar_t* text)
{
    return text == nullptr || text[0] == L'\0';
}

bool FileExists(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Replaces every "%Systembit%" (case-sensitive) by the 64-bit folder name.
void ReplaceSystemBit(wchar_t (&text)[kEntryCapacity])
{
    const size_t tokenLength = wcslen(kSystemBitToken);
    wchar_t replaced[kEntryCapacity] = {};
    size_t used = 0;
    for (const wchar_t* at = text; *at != L'\0';) {
        if (wcsncmp(at, kSystemBitToken, tokenLength) == 0) {
            AppendText(replaced, kSystemBitFolder);
            used = wcslen(replaced);
            at += tokenLength;
        } else {
            if (used + 1 < kEntryCapacity)
                replaced[used++] = *at;
            replaced[used] = L'\0';
            ++at;
        }
    }
    CopyText(text, replaced);
}

// The Program Files folder followed by the suite's folder pieces, each followed by a
// backslash. False when the Program Files folder cannot be read, or when the folder does not
// fit whole: a cut folder would be another one.
bool BuildSuiteProgramFolder(wchar_t (&folder)[kProgramPathCapacity])
{
    wchar_t programFiles[MAX_PATH] = {};
    bool built = SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles));
    folder[0] = L'\0';
    if (built) {
        built = CopyText(folder, programFiles) && AppendText(folder, kPathSeparator);
        SetupItemList pieces;
        QuerySiblingList(kSetupFolderPiecesPath, kSetupNoAttribute, pieces);
        for (const SetupItem& piece : pieces)
            built = built && AppendText(folder, piece.text) && AppendText(folder, kPathSeparator);
        if (!built)
            Trace(kTraceProgramFolderTooLong);
    }
    return built;
}

// The program folder followed by a text of the setup description; false, with a trace line,
// when the path does not fit whole (a cut path would name another file).
bool BuildProgramPath(const wchar_t* programFolder, const wchar_t* relative, wchar_t (&path)[kProgramPathCapacity])
{
    bool whole = CopyText(path, programFolder) && AppendText(path, relative);
    if (!whole) {
        Trace(kTraceProgramPathTooLong);
        Trace(relative);
    }
    return whole;
}

// The library's path: the program folder and the "DIFX" entry, "%Systembit%" replaced. False
// when the setup description names no library or the path does not fit whole.
bool BuildDifxLibraryPath(const wchar_t* programFolder, wchar_t (&path)[kProgramPathCapacity])
{
    wchar_t libraryText[kEntryCapacity] = {};
    QueryTextByAttrValue(kSetupDifxLibraryPath, kSetupDifxLibraryMark, libraryText);
    ReplaceSystemBit(libraryText);
    return libraryText[0] != L'\0' && BuildProgramPath(programFolder, libraryText, path);
}

// Loads the library and resolves both entry points; null, with nothing left loaded, when it
// does not load or lacks one of them.
HMODULE LoadDifxLibrary(const wchar_t* libraryPath, DifxEntryPoints& entryPoints)
{
    entryPoints = DifxEntryPoints{};
    HMODULE library = LoadLibraryW(libraryPath);
    if (library != nullptr) {
        entryPoints.getPath = reinterpret_cast<DriverPackageGetPathFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, kGetPathEntryPoint)));
        entryPoints.uninstall = reinterpret_cast<DriverPackageUninstallFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, kUninstallEntryPoint)));
        if (entryPoints.getPath == nullptr || entryPoints.uninstall == nullptr) {
            FreeLibrary(library);
            library = nullptr;
            entryPoints = DifxEntryPoints{};
        }
    }
    return library;
}

// The driver-package library named by the setup description, from the suite's program folder,
// which `programFolder` receives; null when either cannot be named or the library does not load.
HMODULE LoadSuiteDifxLibrary(wchar_t (&programFolder)[kProgramPathCapacity], DifxEntryPoints& entryPoints)
{
    wchar_t libraryPath[kProgramPathCapacity] = {};
    HMODULE library = nullptr;
    if (BuildSuiteProgramFolder(programFolder) && BuildDifxLibraryPath(programFolder, libraryPath))
        library = LoadDifxLibrary(libraryPath, entryPoints);
    return library;
}

// Asks the library where the package of the INF file lies in the driver store and uninstalls
// it from there.
void UninstallDriverStorePackage(const DifxEntryPoints& entryPoints, const wchar_t* infPath,
                                 const PackageTraces& traces, bool mayShowWindow, Outcome& outcome)
{
    DWORD count = 0;
    // Asked without a buffer, the call fails by design; only the count it reports counts.
    entryPoints.getPath(infPath, nullptr, &count);
    // One character more than reported, always zero: the path read back below stays
    // terminated even when the library reports no count or fills the buffer to the end.
    auto* storePath = static_cast<wchar_t*>(LocalAlloc(LPTR, (static_cast<SIZE_T>(count) + 1) * sizeof(wchar_t)));
    if (storePath != nullptr) {
        DWORD size = count;
        // Not found in the store: the uninstall below is asked all the same, and then fails.
        bool inStore = entryPoints.getPath(infPath, storePath, &size) == ERROR_SUCCESS;
        if (!inStore && traces.getPathFailed != nullptr)
            Trace(traces.getPathFailed);
        if (traces.storePathLabel != nullptr)
            Trace(traces.storePathLabel);
        Trace(storePath);
        BOOL needReboot = FALSE;
        const DWORD flags = kDriverPackageForce | (mayShowWindow ? 0 : kDriverPackageSilent);
        DWORD uninstalled = entryPoints.uninstall(storePath, flags, nullptr, &needReboot);
        if (uninstalled != ERROR_SUCCESS)
            Trace(traces.uninstallFailed);
        if (uninstalled == ERROR_SUCCESS)
            NoteRemoved(outcome);
        else if (inStore)
            NoteNotRemoved(outcome, infPath, uninstalled);
        LocalFree(storePath);
    } else {
        NoteNotRemoved(outcome, infPath, ERROR_NOT_ENOUGH_MEMORY);
    }
}

// ---- OEM INF copies ----------------------------------------------------------------------

void DeleteWithPrecompiledTwin(const wchar_t* infPath, Outcome& outcome)
{
    // A copy that stays is left to the rest of the uninstall, named in the outcome.
    SetFileAttributesW(infPath, FILE_ATTRIBUTE_NORMAL);
    NoteDeletion(outcome, infPath, DeleteFileW(infPath) ? ERROR_SUCCESS : GetLastError());
    // The twin's extension replaces the text after the last dot of the file name; a dot in a
    // folder name would make it another file, outside the INF folder. A name without a dot has
    // no twin.
    wchar_t twin[kWindowsPathCapacity] = {};
    bool whole = CopyText(twin, infPath);
    wchar_t* name = twin + (FileNamePart(twin) - twin);
    wchar_t* dot = wcsrchr(name, L'.');
    if (whole && dot != nullptr) {
        dot[1] = L'\0';
        if (AppendText(twin, kPrecompiledInfExtension))
            DeleteFileW(twin);
    }
}

void UninstallOemInf(const wchar_t* infFileName, Outcome& outcome)
{
    // From the system folder by its full path, never from a search.
    HMODULE setupApi = LoadSystemLibrary(kSetupApiLibrary);
    if (setupApi != nullptr) {
        auto uninstallOemInf = reinterpret_cast<UninstallOemInfFunction>(
            reinterpret_cast<void*>(GetProcAddress(setupApi, kUninstallOemInfEntryPoint)));
        // A copy that stays is left to the rest of the uninstall, named in the outcome.
        if (uninstallOemInf == nullptr)
            NoteNotRemoved(outcome, infFileName, ERROR_PROC_NOT_FOUND);
        else if (uninstallOemInf(infFileName, kUninstallOemInfForceDelete, nullptr))
            NoteRemoved(outcome);
        else
            NoteNotRemoved(outcome, infFileName, GetLastError());
        FreeLibrary(setupApi);
    } else {
        NoteNotRemoved(outcome, infFileName, GetLastError());
    }
}

void RemoveOemInfWhenMatched(const wchar_t* infFolder, const wchar_t* fileName, const wchar_t* section,
                             const wchar_t* key, const wchar_t* expectedValue, bool windows2000, Outcome& outcome)
{
    wchar_t infPath[kWindowsPathCapacity] = {};
    // A cut path would read, and uninstall, another copy: such a file is passed over.
    if (!CopyText(infPath, infFolder) || !AppendText(infPath, kPathSeparator) || !AppendText(infPath, fileName)) {
        Trace(kTraceOemInfPathTooLong);
        Trace(fileName);
    } else {
        wchar_t value[kWindowsPathCapacity] = {};
        // A file without the section or the key reads as the empty default.
        GetPrivateProfileStringW(section, key, L"", value, kWindowsPathCapacity, infPath);
        int comparison = wcscmp(value, expectedValue);
        TraceFormat(kTraceOemInfValueFormat, value, expectedValue);
        TraceFormat(kTraceOemInfComparisonFormat, comparison);
        if (comparison == 0) {
            if (windows2000)
                DeleteWithPrecompiledTwin(infPath, outcome);
            else
                UninstallOemInf(FileNamePart(infPath), outcome);
        }
    }
}

// One pass over the OEM INF copies with one section; kOemInfNothingToDo when there is none.
int ScanOemInfFiles(const wchar_t* infFolder, const wchar_t* pattern, const wchar_t* section, const wchar_t* key,
                    const wchar_t* expectedValue, bool windows2000, Outcome& outcome)
{
    int result = kOemInfNothingToDo;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        result = kOemInfScanComplete;
        do {
            RemoveOemInfWhenMatched(infFolder, found.cFileName, section, key, expectedValue, windows2000, outcome);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return result;
}

}  // namespace

Outcome UninstallPrinterDriverPackages(bool mayShowWindow)
{
    Outcome outcome = NothingThere();
    SetupItemList entries;
    QuerySiblingList(kSetupPackageInfListPath, kSetupNoAttribute, entries);
    wchar_t programFolder[kProgramPathCapacity] = {};
    DifxEntryPoints entryPoints = {};
    HMODULE library = LoadSuiteDifxLibrary(programFolder, entryPoints);
    if (library != nullptr) {
        for (const SetupItem& entry : entries) {
            wchar_t upper[kEntryCapacity] = {};
            CopyText(upper, entry.text);
            for (wchar_t* at = upper; *at != L'\0'; ++at)
                *at = static_cast<wchar_t>(towupper(*at));
            if (wcsstr(upper, kPackageMarker) != nullptr) {
                Trace(kTraceMarkedPackageSkipped);
                Trace(upper);
            } else {
                wchar_t infPath[kProgramPathCapacity] = {};
                if (BuildProgramPath(programFolder, entry.text, infPath) && FileExists(infPath))
                    UninstallDriverStorePackage(entryPoints, infPath, kPrinterTraces, mayShowWindow, outcome);
            }
        }
        FreeLibrary(library);
    } else if (!entries.empty()) {
        NoteNotRemoved(outcome, kPackagesWithoutLibrary, GetLastError());
    }
    return outcome;
}

Outcome UninstallFaxDriverPackage(bool mayShowWindow)
{
    Outcome outcome = NothingThere();
    wchar_t entry[kEntryCapacity] = {};
    QueryTextByAttrValue(kSetupPackageInfListPath, kSetupFaxPackageMark, entry);
    wchar_t programFolder[kProgramPathCapacity] = {};
    if (entry[0] != L'\0' && BuildSuiteProgramFolder(programFolder)) {
        wchar_t libraryPath[kProgramPathCapacity] = {};
        bool named = BuildDifxLibraryPath(programFolder, libraryPath);
        wchar_t infPath[kProgramPathCapacity] = {};
        bool whole = BuildProgramPath(programFolder, entry, infPath);
        Trace(kTraceInfLocation);
        Trace(infPath);
        DifxEntryPoints entryPoints = {};
        HMODULE library = named && whole ? LoadDifxLibrary(libraryPath, entryPoints) : nullptr;
        if (library != nullptr) {
            // Not checked for the file: a missing INF reaches the uninstall, which then fails.
            UninstallDriverStorePackage(entryPoints, infPath, kFaxTraces, mayShowWindow, outcome);
            FreeLibrary(library);
        } else {
            NoteNotRemoved(outcome, kPackagesWithoutLibrary, GetLastError());
        }
    }
    return outcome;
}

Outcome UninstallScannerDriverPackages(bool mayShowWindow)
{
    Outcome outcome = NothingThere();
    wchar_t programFolder[kProgramPathCapacity] = {};
    if (SuiteHasScanner() && BuildSuiteProgramFolder(programFolder)) {
        wchar_t libraryPath[kProgramPathCapacity] = {};
        bool named = BuildDifxLibraryPath(programFolder, libraryPath);
        Trace(kTraceInfLocation);
        Trace(programFolder);
        SetupItemList entries;
        QuerySiblingList(kSetupScannerInfListPath, kSetupIdAttribute, entries);
        DifxEntryPoints entryPoints = {};
        HMODULE library = named ? LoadDifxLibrary(libraryPath, entryPoints) : nullptr;
        if (library != nullptr) {
            // Equal texts (case-sensitive) name one package: the first of them stays, in order.
            SetupItemList distinct;
            for (const SetupItem& entry : entries) {
                bool seen = false;
                for (size_t i = 0; i < distinct.size() && !seen; ++i)
                    seen = wcscmp(distinct[i].text, entry.text) == 0;
                if (!seen)
                    distinct.push_back(entry);
            }
            for (SetupItem& entry : distinct) {
                ReplaceSystemBit(entry.text);
                wchar_t infPath[kProgramPathCapacity] = {};
                if (BuildProgramPath(programFolder, entry.text, infPath) && FileExists(infPath))
                    UninstallDriverStorePackage(entryPoints, infPath, kScannerTraces, mayShowWindow, outcome);
                Sleep(kScannerPackagePause);
            }
            FreeLibrary(library);
        } else if (!entries.empty()) {
            NoteNotRemoved(outcome, kPackagesWithoutLibrary, GetLastError());
        }
    }
    return outcome;
}

Outcome DeleteOemInfFiles(const wchar_t* key, const wchar_t* expectedValue)
{
    // An INF copy without the key reads as empty, so an empty value would match every copy.
    Outcome outcome = NothingThere(kOemInfNothingToDo);
    int& result = outcome.code;
    if (!IsEmpty(key) && !IsEmpty(expectedValue)) {
        WindowsVersionReading version;
        // Without a reading, the copies go through SetupAPI as on every Windows after 2000.
        bool windows2000 = ReadWindowsVersion(version) && version.major == 5 && version.minor == 0;
        wchar_t infFolder[kWindowsPathCapacity] = {};
        UINT length = GetWindowsDirectoryW(infFolder, kWindowsPathCapacity);
        wchar_t pattern[kWindowsPathCapacity] = {};
        if (length == 0 || length >= kWindowsPathCapacity || !AppendText(infFolder, kInfFolderSuffix) ||
            !CopyText(pattern, infFolder) || !AppendText(pattern, kOemInfPattern)) {
            result = kOemInfFolderUnavailable;
        } else {
            // A read-only or hidden INF folder is opened up for the deletions; when that fails
            // the scan runs all the same.
            SetFileAttributesW(infFolder, FILE_ATTRIBUTE_NORMAL);
            result = kOemInfScanComplete;
            for (size_t pass = 0; pass < std::size(kModelSections) && result == kOemInfScanComplete; ++pass)
                result =
                    ScanOemInfFiles(infFolder, pattern, kModelSections[pass], key, expectedValue, windows2000, outcome);
        }
    }
    return outcome;
}

bool FindSuitePackagesInStore(SetupItemList& inStore)
{
    inStore.clear();
    wchar_t programFolder[kProgramPathCapacity] = {};
    DifxEntryPoints entryPoints = {};
    HMODULE library = LoadSuiteDifxLibrary(programFolder, entryPoints);
    if (library == nullptr)
        return false;
    SetupItemList entries;
    QuerySiblingList(kSetupPackageInfListPath, kSetupNoAttribute, entries);
    if (SuiteHasScanner())
        QuerySiblingList(kSetupScannerInfListPath, kSetupIdAttribute, entries);
    for (SetupItem& entry : entries) {
        ReplaceSystemBit(entry.text);
        wchar_t infPath[kProgramPathCapacity] = {};
        if (!BuildProgramPath(programFolder, entry.text, infPath))
            continue;
        wchar_t storePath[kProgramPathCapacity] = {};
        DWORD size = kProgramPathCapacity - 1;
        if (entryPoints.getPath(infPath, storePath, &size) != ERROR_SUCCESS)
            continue;
        bool listed = false;
        for (const SetupItem& seen : inStore)
            listed = listed || wcscmp(seen.text, infPath) == 0;
        if (!listed) {
            SetupItem found = {};
            CopyText(found.text, infPath);
            CopyText(found.attribute, storePath);
            inStore.push_back(found);
        }
    }
    FreeLibrary(library);
    return true;
}
