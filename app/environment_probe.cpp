/*
 * Reads the running Windows once per call and sorts it into a version code and a family tag, tells
 * whether the system is natively 64-bit, lists the suite's models from the setup description, and
 * loads the language and picture libraries beside the executable. LoadLanguageResources always
 * ends by calling LoadDriverResources, and both fill one ResourceLibraries record that
 * ReleaseResourceLibraries later empties. The language library becomes the current resource
 * module, so ReleaseResourceLibraries puts the executable back before freeing it.
 */
#include "environment_probe.h"

#include "base/bounded_text.h"
#include "base/trace.h"
#include "platform/mfc/afx_core.h"
#include "setup/setup_description.h"

#include <cwchar>

namespace {

static_assert(sizeof(OSVERSIONINFOEXW) == 284, "extended version record as Windows defines it");
static_assert(sizeof(OSVERSIONINFOW) == 276, "basic version record as Windows defines it");

// Appended to the folder that already ends in a backslash; Windows reads the doubled one as one.
constexpr wchar_t kDriverResourceLibrary[] = L"\\Kvrsrc64.dll";

// Model fields and the language ID keep at most this many characters.
constexpr size_t kShortValueCapacity = kModelNameMaxLength + 1;

// GetNativeSystemInfo is looked up at run time: Windows 2000 has none.
constexpr wchar_t kNativeSystemInfoModule[] = L"kernel32.dll";
constexpr char kNativeSystemInfoEntryPoint[] = "GetNativeSystemInfo";
using NativeSystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);

// Any platform but NT, or a pair of version numbers not listed below, gives 0.
VersionCode ClassifyVersion(const WindowsVersionReading& version)
{
    if (version.platform != VER_PLATFORM_WIN32_NT)
        return 0;
    bool haveProductType = version.haveProductType;
    bool workstation = haveProductType && version.productType == VER_NT_WORKSTATION;
    DWORD major = version.major;
    DWORD minor = version.minor;
    // Minor 1 of major 5 gives the same code whatever the product type, or without one.
    if (major == 5 && minor == 1)
        return 7;
    if (major == 5 && minor == 2) {
        if (!haveProductType)
            return 8;
        if (workstation)
            return 14;
        // A server of 5.2 is told apart by the SM_SERVERR2 metric: nonzero gives 12, zero gives 8,
        // as does a 5.2 reading without a product type.
        return GetSystemMetrics(SM_SERVERR2) != 0 ? 12 : 8;
    }
    if (major == 6 && minor == 0) {
        // Unlike 5.2, a 6.0 reading without a product type cannot be sorted and gives 0.
        if (!haveProductType)
            return 0;
        return workstation ? 9 : 10;
    }
    if (major == 6 && minor == 1)
        return workstation ? 11 : 13;
    if (major == 6 && minor == 2)
        return workstation ? 15 : 16;
    if (major == 6 && minor == 3)
        return workstation ? 17 : 18;
    if (major == 10 && minor == 0)
        return workstation ? 19 : 20;
    return 0;
}

bool IsFamilyXp(VersionCode code)
{
    // These four are exactly the codes returned for major version 5.
    return code == 7 || code == 8 || code == 12 || code == 14;
}

// The running executable's folder with its trailing backslash; empty when it cannot be read.
void ReadExecutableFolder(HMODULE module, wchar_t (&folder)[260])
{
    folder[0] = L'\0';
    if (GetModuleFileNameW(module, folder, 260) == 0) {
        // Cleared again, because a failed call may have written part of a path.
        folder[0] = L'\0';
        return;
    }
    // A path cut at 260 characters may come back unterminated, so the last slot is forced to end
    // the text.
    folder[259] = L'\0';
    KeepFolderPart(folder);
}

}  // namespace

bool ReadWindowsVersion(WindowsVersionReading& reading)
{
    reading = WindowsVersionReading();
    OSVERSIONINFOEXW version;
    ZeroMemory(&version, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    bool haveProductType = true;
    // Windows that cannot fill the extended record fails the call; the basic record is then asked
    // for, and no product type is kept.
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) {
        ZeroMemory(&version, sizeof(version));
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        haveProductType = false;
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)))
            return false;
    }
    reading.platform = version.dwPlatformId;
    reading.major = version.dwMajorVersion;
    reading.minor = version.dwMinorVersion;
    reading.productType = haveProductType ? version.wProductType : 0;
    reading.haveProductType = haveProductType;
    return true;
}

int GetWindowsVersionCode(VersionCode& code)
{
    code = 0;
    WindowsVersionReading version;
    if (!ReadWindowsVersion(version))
        return kVersionUnavailable;
    code = ClassifyVersion(version);
    Trace(kTraceVersionProbe);
    TraceFormat(kTraceVersionFormat, static_cast<unsigned>(code), static_cast<unsigned>(version.platform),
                static_cast<unsigned>(version.major), static_cast<unsigned>(version.minor));
    return kVersionClassified;
}

void GetOsFamilyTag(wchar_t* text, size_t capacity)
{
    VersionCode code = 0;
    // The result is not looked at: a failed reading leaves code 0, which is not of the XP family,
    // so the later-Windows tag is appended.
    GetWindowsVersionCode(code);
    AppendText(text, capacity, IsFamilyXp(code) ? kFamilyTagXp : kFamilyTagNt6);
}

bool IsNative64BitSystem()
{
    bool native64 = false;
    // kernel32 is loaded in every process; the handle needs no release.
    HMODULE kernel = GetModuleHandleW(kNativeSystemInfoModule);
    if (kernel != nullptr) {
        // GetProcAddress's result is cast through void* to the entry point's own type.
        auto getNativeSystemInfo = reinterpret_cast<NativeSystemInfoFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, kNativeSystemInfoEntryPoint)));
        if (getNativeSystemInfo != nullptr) {
            SYSTEM_INFO info = {};
            getNativeSystemInfo(&info);
            // Only x64 and Itanium count; any other architecture, or a kernel32 without the entry
            // point, reads as false.
            native64 = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                       info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
        }
    }
    return native64;
}

void BuildSuiteModelList(SuiteModelList& models)
{
    SetupItemList items;
    // A failed query leaves models as it was; entries are appended, never cleared first.
    if (!QuerySiblingList(kSetupModelListPath, kSetupTypeAttribute, items))
        return;
    for (const SetupItem& item : items) {
        SuiteModel model = {};
        // The capacity of 128 keeps at most 127 characters, though each field has room for 256.
        CopyText(model.type, kShortValueCapacity, item.attribute);
        CopyText(model.name, kShortValueCapacity, item.text);
        models.push_back(model);
    }
}

HMODULE LoadResourceLibrary(const wchar_t* path)
{
    // Mapped as an image for its resources only: none of its code runs (it has none to run),
    // and nothing it imports is loaded. Dialog templates, strings and bitmaps are read from it
    // as from a loaded library.
    return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
}

bool LoadLanguageResources(ResourceLibraries& libraries)
{
    SetupItemList languages;
    // The result is not looked at: a failed query leaves the list empty, no language library is
    // loaded, and the picture library is still tried.
    QuerySiblingList(kSetupLanguageListPath, kSetupIdAttribute, languages);

    wchar_t folder[260];
    ReadExecutableFolder(AfxGetInstanceHandle(), folder);

    wchar_t languageId[kShortValueCapacity] = {};
    for (const SetupItem& language : languages) {
        // Room for the whole folder and the whole file name: a cut path could name another file.
        wchar_t path[260 + 1024] = {};
        CopyText(path, folder);
        AppendText(path, FileNamePart(language.text));
        CFileFind finder;
        // An entry whose file is not there is passed over; the first file that is there ends the
        // search, even when it then fails to load.
        if (!finder.FindFile(path))
            continue;
        libraries.languageLibrary = LoadResourceLibrary(path);
        // The ID is taken only from a library that loaded.
        if (libraries.languageLibrary)
            CopyText(languageId, language.attribute);
        break;
    }

    bool loaded = libraries.languageLibrary != nullptr;
    if (loaded) {
        AfxSetResourceHandle(libraries.languageLibrary);
        // With an empty ID, languageName keeps what the caller put there, empty after
        // zero-initialisation.
        if (languageId[0] != L'\0')
            CopyText(libraries.languageName, languageId);
    }
    // Its result is not passed on: the return value tells only about the language library.
    LoadDriverResources(libraries);
    return loaded;
}

bool LoadDriverResources(ResourceLibraries& libraries)
{
    // For Arabic or Hebrew no picture library is loaded, the flag is 0 and the call still
    // succeeds.
    if (wcscmp(libraries.languageName, L"Arabic") == 0 || wcscmp(libraries.languageName, L"Hebrew") == 0) {
        libraries.driverResourceFlag = 0;
        return true;
    }
    // The flag is set before loading, so it stays 1 even when the library fails to load and
    // driverLibrary is null.
    libraries.driverResourceFlag = 1;
    wchar_t folder[260];
    ReadExecutableFolder(GetModuleHandleW(nullptr), folder);
    // Room for a 259-character folder, the 14 characters of the library name and the terminator.
    wchar_t path[260 + 16] = {};
    CopyText(path, folder);
    AppendText(path, kDriverResourceLibrary);
    libraries.driverLibrary = LoadResourceLibrary(path);
    return libraries.driverLibrary != nullptr;
}

void ReleaseResourceLibraries(ResourceLibraries& libraries)
{
    for (HMODULE* library : {&libraries.languageLibrary, &libraries.driverLibrary}) {
        if (*library) {
            // The current resource module is handed back to the executable first, so no later
            // resource lookup reaches a freed module.
            if (AfxGetResourceHandle() == *library)
                AfxSetResourceHandle(AfxGetInstanceHandle());
            FreeLibrary(*library);
            *library = nullptr;
        }
    }
    libraries.driverResourceFlag = 0;
}
