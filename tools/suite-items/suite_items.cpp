#include "suite_items.h"

#include "base/bounded_text.h"
#include "description.h"

#include <cfgmgr32.h>
#include <shlobj.h>
#include <winspool.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>

namespace {

// Places in the setup description that the installer reads.
constexpr wchar_t kTitlePath[] = L"/SERTUP_INFO/PRODUCT/Title";
constexpr wchar_t kScannerFlagPath[] = L"/SERTUP_INFO/PRODUCT/ScannerFlag";
constexpr wchar_t kLanguagePath[] = L"/SERTUP_INFO/LANGUAGE/Lang_Info";
constexpr wchar_t kModelPath[] = L"/SERTUP_INFO/MODEL/Model_Info";
constexpr wchar_t kPrinterInfPath[] = L"/SERTUP_INFO/InfInfo/Inf_Data";
constexpr wchar_t kFaxModelPath[] = L"/SERTUP_INFO/FaxName/FaxModel";
constexpr wchar_t kFaxInfPath[] = L"/SERTUP_INFO/FaxInfData/Inf_Data";
// The model's scanner text, looked up by the model's name, and the value that carries it in
// the image class (both as the uninstaller's registry clean-up reads them).
constexpr wchar_t kScannerTextPath[] = L"/SERTUP_INFO/ScannerName/ScannerModel";
constexpr wchar_t kStopProcessPath[] = L"/SERTUP_INFO/STOPPROCESS/files";
constexpr wchar_t kDirPath[] = L"/SERTUP_INFO/CreateFolder/Folder/Dir";
constexpr wchar_t kMonitorKeyPath[] = L"/SERTUP_INFO/CreateFolder/monitorkey";
constexpr wchar_t kUiDataPath[] = L"/SERTUP_INFO/CreateFolder/uidat";
constexpr wchar_t kFaxDataPath[] = L"/SERTUP_INFO/CreateFolder/faxdat";
constexpr wchar_t kPushExePath[] = L"/SERTUP_INFO/CreateFolder/pushexe";
constexpr wchar_t kTwainMutexPath[] = L"/SERTUP_INFO/CreateFolder/TwainMutex";
constexpr wchar_t kPackagePath[] = L"/SERTUP_INFO/INF/Infinpackage";
constexpr wchar_t kDifxPath[] = L"/SERTUP_INFO/DLL_NORMAL/source_dll";
constexpr wchar_t kScannerInfPath[] = L"/SERTUP_INFO/SCINF/InfPath";
constexpr wchar_t kScannerOemPath[] = L"/SERTUP_INFO/ScannerOem/oem_data";
constexpr wchar_t kScannerHidPath[] = L"/SERTUP_INFO/ScannerHID/ScannerInfo";
constexpr wchar_t kStoreXpPath[] = L"/SERTUP_INFO/STOREXP/Store_Info";
constexpr wchar_t kDeviceFlagPath[] = L"/SERTUP_INFO/DEVICEFLAG/Flag";
constexpr wchar_t kUsbPrintDevicePath[] = L"/SERTUP_INFO/USBPrintDevice/DeviceID";
constexpr wchar_t kLanguageMonitorPath[] = L"/SERTUP_INFO/PONEMENT/lmmonitor";
constexpr wchar_t kTcpMonitorPath[] = L"/SERTUP_INFO/PONEMENT/tcpmonitor";
constexpr wchar_t kTwainDestinationPath[] = L"SERTUP_INFO/TwainFile/DstName";
constexpr wchar_t kTwainSourcePath[] = L"SERTUP_INFO/TwainFile/sourcefile";
constexpr wchar_t kTwainVersionPrefix[] = L"SERTUP_INFO/TwainVer/";
constexpr wchar_t kTwainVersionDestinationStep[] = L"/DstName";
constexpr wchar_t kTwainVersionSourcePath[] = L"SERTUP_INFO/TwainVer/sourcefile";
constexpr wchar_t kDriverFilePrefix[] = L"/SERTUP_INFO/DriverFiles/";
constexpr wchar_t kDriverFileListPath[] = L"/SERTUP_INFO/DriverFiles/File";
constexpr wchar_t kProgramDestinationPath[] = L"/SERTUP_INFO/Program/Dst/x64";
constexpr wchar_t kProgramFilePath[] = L"/SERTUP_INFO/Program/sourcefile";

constexpr wchar_t kFamilyXp[] = L"WinXP";
constexpr wchar_t kFamilyNt6[] = L"WinNT6";
constexpr wchar_t kScannerFlagOn[] = L"1";
constexpr wchar_t kFaxPackageValue[] = L"FAX";
constexpr wchar_t kDifxValue[] = L"DIFX";
constexpr wchar_t kSystemBitToken[] = L"%Systembit%";
constexpr wchar_t kSystemBitFolder[] = L"x64";
constexpr wchar_t kPackageMarker[] = L"EWS";

// Fixed places of the platform that the uninstaller works on.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr wchar_t kCommonProgramsValue[] = L"Common Programs";
constexpr wchar_t kProfileListKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr wchar_t kProfileFolderValue[] = L"ProfileImagePath";
constexpr wchar_t kWow64Software[] = L"SOFTWARE\\Wow6432Node";
constexpr const wchar_t* kControlSets[] = {L"ControlSet001", L"ControlSet002", L"CurrentControlSet"};
constexpr wchar_t kImageClassFormat[] = L"SYSTEM\\%ls\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr wchar_t kModelSubkeysKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}";
constexpr const wchar_t* kScannerEntryNames[] = {L"Printer", L"Scanner", L"Scantool"};
constexpr wchar_t kUsbPrintFormatStart[] = L"USBPRINT\\Vellix";
constexpr wchar_t kUsbPrintFormatEnd[] = L"_series";
constexpr wchar_t kFaxDeviceSuffix[] = L"_Fax";
constexpr wchar_t kPrinterClass[] = L"{4D36E979-E325-11CE-BFC1-08002BE10318}";
constexpr wchar_t kImageClass[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr UINT kScanToolTextId = 243;  // the desktop shortcut's name in the language library

// Choices of the installer.
constexpr wchar_t kSetupFolderName[] = L"\\Setup";
// The name under which the uninstaller looks for its description, beside itself.
constexpr wchar_t kSetupFileName[] = L"SetupInfo.xml";
constexpr wchar_t kFolderFillerName[] = L"\\Suite.ini";
constexpr wchar_t kBesideFolderName[] = L"\\Other Product";
constexpr wchar_t kSharedDriverQueueSuffix[] = L" (Copy 1)";
constexpr wchar_t kWsdPort[] = L"WSD-5E1F0B2A-0001";
constexpr wchar_t kUsbPortFormat[] = L"USB%03u";
constexpr wchar_t kFaxPort[] = L"SHRFAX:";
constexpr wchar_t kPrefixDriverSuffix[] = L" PS";
constexpr wchar_t kPrefixDriverQueue[] = L"Front Desk PS";
constexpr wchar_t kNearDriverSuffix[] = L" PCL";
constexpr wchar_t kNearDriverQueue[] = L"Back Office PCL";
constexpr wchar_t kDeviceInstanceFormat[] = L"\\5&2F1A0C&0&%u";
constexpr wchar_t kSecondUser[] = L"DemoUser2";
constexpr wchar_t kSecondUserSid[] = L"S-1-5-21-0-0-0-1099";
constexpr wchar_t kRoamingName[] = L"Roaming";
constexpr wchar_t kRoamingLayout[] = L"\\AppData\\Roaming";
constexpr wchar_t kLegacyLayout[] = L"\\Application Data";

// Another vendor's items.
constexpr wchar_t kOtherPrinter[] = L"Contoso LaserJet 100";
constexpr wchar_t kOtherDriver[] = L"Contoso LaserJet 100 PCL";
constexpr wchar_t kOtherDriverFile[] = L"\\CNTSO100.DLL";
constexpr wchar_t kOtherPort[] = L"USB099";
constexpr wchar_t kOtherMonitor[] = L"Contoso Port Monitor";
constexpr wchar_t kOtherDevice[] = L"USBPRINT\\CONTOSOLASERJET_100\\5&C0&0&1";
constexpr wchar_t kOtherInfValue[] = L"contoso.inf";
constexpr wchar_t kOtherPackageFolder[] = L"\\Contoso";
constexpr wchar_t kOtherPackageInf[] = L"\\Contoso\\Drivers\\contoso.inf";
constexpr wchar_t kOtherStartMenuFolder[] = L"\\Contoso";
constexpr wchar_t kOtherUninstallEntry[] = L"Contoso Printer Utility";
constexpr wchar_t kOtherScannerText[] = L"Contoso Scanner 200";
constexpr wchar_t kOtherTwainFile[] = L"\\twain_32\\Contoso\\contoso.ds";
constexpr wchar_t kOtherSoftwareKey[] = L"Software\\Contoso";
constexpr wchar_t kOtherRunValue[] = L"ContosoTray";
constexpr wchar_t kOtherAppDataFolder[] = L"\\Contoso";

// The system's print spooler: on Windows it runs wherever printers are installed (the
// installer's spooler calls go through it), and the uninstaller stops it around the deletion
// of the driver files and starts it again.
constexpr wchar_t kSpoolerService[] = L"Spooler";

constexpr size_t kTextCapacity = kItemTextCapacity;

// The places the installer works in, read once.
struct Places {
    wchar_t system[MAX_PATH];
    wchar_t windows[MAX_PATH];
    wchar_t drive[MAX_PATH];  // the Windows directory without its last component: "C:"
    wchar_t programFiles[MAX_PATH];
    wchar_t appData[MAX_PATH];
    wchar_t desktop[MAX_PATH];
    wchar_t commonPrograms[MAX_PATH];
    wchar_t driverDirectory[MAX_PATH];
    wchar_t profilesRoot[MAX_PATH];  // "C:\users\"
    const wchar_t* profileLayout;
    const wchar_t* family;
};

// Everything the builder needs besides the item list.
struct Builder {
    SuiteItemList* items;
    DescriptionProblem* problem;
    const wchar_t* descriptionPath;
    const wchar_t* shipFolder;
    Places places;
    bool scanner;
    wchar_t joined[kTextCapacity];        // the Dir pieces joined: "\Vellix\PrintScanSuite"
    wchar_t firstPiece[kTextCapacity];    // "\Vellix"
    wchar_t secondPiece[kTextCapacity];   // "\PrintScanSuite"
    wchar_t programFolder[kTextCapacity];  // Program Files + joined
    wchar_t setupFolder[kTextCapacity];
    wchar_t firstDriverFile[kTextCapacity];
    wchar_t secondDriverFile[kTextCapacity];
    wchar_t otherDriverFile[kTextCapacity];  // another vendor's driver file beside the suite's
    wchar_t firstProgram[kTextCapacity];  // the first STOPPROCESS program's installed path
    unsigned deviceCount;
};

bool Fail(Builder& b, const wchar_t* element, const wchar_t* message)
{
    CopyText(b.problem->element, element);
    CopyText(b.problem->message, message);
    return false;
}

// Formats the message into the problem; returns false for the caller to return.
bool FailFormat(Builder& b, const wchar_t* element, const wchar_t* format, const wchar_t* value)
{
    wchar_t message[512];
    _snwprintf(message, 511, format, value);
    message[511] = L'\0';
    return Fail(b, element, message);
}

SuiteItem& NewItem(Builder& b, ItemKind kind, bool neighbour)
{
    SuiteItem item = {};
    item.kind = kind;
    item.neighbour = neighbour;
    b.items->push_back(item);
    return b.items->back();
}

bool SameText(const wchar_t* a, const wchar_t* b)
{
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

bool HasItem(const Builder& b, ItemKind kind, const wchar_t* name)
{
    for (const SuiteItem& item : *b.items) {
        if (item.kind == kind && SameText(item.name, name))
            return true;
    }
    return false;
}

bool KeyOpens(const wchar_t* path)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

// The text in another letter case (its letters swapped between upper and lower case); false
// when it has no letter whose case can change.
bool CaseVariant(const wchar_t* text, wchar_t (&variant)[kItemTextCapacity])
{
    if (!CopyText(variant, text))
        return false;
    for (wchar_t* c = variant; *c; ++c) {
        // One character at a time: CharUpperW and CharLowerW take it in the pointer's low word.
        auto one = [](wchar_t character) { return reinterpret_cast<wchar_t*>(static_cast<ULONG_PTR>(character)); };
        wchar_t upper = static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(one(*c))));
        wchar_t lower = static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharLowerW(one(*c))));
        *c = *c == upper ? lower : upper;
    }
    return wcscmp(variant, text) != 0;
}

// Wine's spooler refuses every deletion flag of DeletePrinterDriverExW (error 87), which the
// uninstaller deletes printer drivers with; only a driver whose registry key a registry pass
// takes is gone at the end there.
bool RunningOnWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool ContainsAModelName(const DescriptionEntries& models, const wchar_t* text)
{
    for (const DescriptionEntry& model : models) {
        if (model.text[0] != L'\0' && wcsstr(text, model.text) != nullptr)
            return true;
    }
    return false;
}

// The path or name joined from pieces. One that does not fit fails the description: cut short,
// it would be made, and looked for, as an item that the description never named.
bool Join(Builder& b, const wchar_t* element, wchar_t* out, size_t capacity,
          std::initializer_list<const wchar_t*> pieces)
{
    bool whole = CopyText(out, capacity, L"");
    for (const wchar_t* piece : pieces)
        whole = AppendText(out, capacity, piece) && whole;
    if (whole)
        return true;
    wchar_t message[512];
    _snwprintf(message, 511, L"a path or name does not fit in %u characters: \"%.200ls...\"",
               static_cast<unsigned>(capacity - 1), out);
    message[511] = L'\0';
    return Fail(b, element, message);
}

template <size_t N>
bool Join(Builder& b, const wchar_t* element, wchar_t (&out)[N], std::initializer_list<const wchar_t*> pieces)
{
    return Join(b, element, out, N, pieces);
}

// The folder that holds the path; fails the description when the path has none or the folder
// does not fit.
bool ParentOf(Builder& b, const wchar_t* element, const wchar_t* path, wchar_t (&parent)[MAX_PATH])
{
    if (!Join(b, element, parent, {path}))
        return false;
    return DropLastComponent(parent) || FailFormat(b, element, L"\"%ls\" lies in no folder", path);
}

bool AddFolder(Builder& b, const wchar_t* path, bool neighbour, const wchar_t* stopFolder)
{
    if (HasItem(b, KIND_FOLDER, path))
        return true;
    SuiteItem& item = NewItem(b, KIND_FOLDER, neighbour);
    return Join(b, L"", item.name, {path}) && Join(b, L"", item.stopFolder, {stopFolder});
}

// The suite folder under a base and a neighbour folder under the same parent. A suite folder
// two levels below its base (\Vellix\PrintScanSuite) has a level between that holds nothing
// but the suite's: it is a suite folder too, made empty, which the uninstaller must prune once
// it is emptied; the neighbour then lies beside that level, so the pruning must stop at the base.
bool AddSuiteFolder(Builder& b, const wchar_t* path, const wchar_t* stopFolder)
{
    wchar_t parent[MAX_PATH];
    wchar_t beside[kTextCapacity];
    if (!ParentOf(b, L"", path, parent))
        return false;
    bool between = !SameText(parent, stopFolder);
    if (between) {
        // Listed before the folder in it, so that the install makes it (and says so) first.
        if (!AddFolder(b, parent, false, stopFolder))
            return false;
        for (SuiteItem& item : *b.items) {
            if (item.kind == KIND_FOLDER && SameText(item.name, parent))
                item.bare = true;
        }
    }
    if (!AddFolder(b, path, false, stopFolder))
        return false;
    if (between && !DropLastComponent(parent))
        return FailFormat(b, L"", L"\"%ls\" lies in no folder", parent);
    if (!Join(b, L"", beside, {parent, kBesideFolderName}))
        return false;
    return AddFolder(b, beside, true, stopFolder);
}

SuiteItem* AddFile(Builder& b, const wchar_t* path, bool neighbour, FileContent content, const wchar_t* sourceOrText,
                   const wchar_t* stopFolder)
{
    for (SuiteItem& existing : *b.items) {
        if (existing.kind == KIND_FILE && SameText(existing.name, path))
            return &existing;
    }
    SuiteItem& item = NewItem(b, KIND_FILE, neighbour);
    item.content = content;
    bool fits = Join(b, L"", item.name, {path}) && Join(b, L"", item.stopFolder, {stopFolder}) &&
                Join(b, L"", content == CONTENT_TEXT ? item.data : item.source, kTextCapacity, {sourceOrText});
    return fits ? &item : nullptr;
}

bool AddKey(Builder& b, HKEY root, const wchar_t* path, const wchar_t* valueName, const wchar_t* data, bool neighbour)
{
    SuiteItem& item = NewItem(b, KIND_REGISTRY_KEY, neighbour);
    item.root = root;
    bool fits = CopyText(item.name, path) && CopyText(item.source, valueName) && CopyText(item.data, data);
    return fits || Fail(b, L"", L"a registry path is too long");
}

bool AddValue(Builder& b, HKEY root, const wchar_t* keyPath, const wchar_t* valueName, const wchar_t* data,
              bool neighbour)
{
    SuiteItem& item = NewItem(b, KIND_REGISTRY_VALUE, neighbour);
    item.root = root;
    bool fits = CopyText(item.name, keyPath) && CopyText(item.source, valueName) && CopyText(item.data, data);
    return fits || Fail(b, L"", L"a registry path is too long");
}

bool AddClassEntry(Builder& b, const wchar_t* classKey, const wchar_t* text, bool neighbour)
{
    SuiteItem& item = NewItem(b, KIND_CLASS_ENTRY, neighbour);
    item.root = HKEY_LOCAL_MACHINE;
    return Join(b, L"", item.source, {classKey}) && Join(b, L"", item.data, {text}) &&
           Join(b, L"", item.name, {classKey, L"\\* ", kIdentifyingValue, L"=", text});
}

bool AddDevice(Builder& b, const wchar_t* prefix, const wchar_t* deviceClass, bool neighbour)
{
    // One device per prefix, whatever letter case the description uses.
    for (const SuiteItem& existing : *b.items) {
        if (existing.kind == KIND_DEVICE && _wcsnicmp(existing.name, prefix, wcslen(prefix)) == 0 &&
            existing.name[wcslen(prefix)] == L'\\')
            return true;
    }
    wchar_t instance[64];
    _snwprintf(instance, 63, kDeviceInstanceFormat, ++b.deviceCount);
    instance[63] = L'\0';
    SuiteItem& item = NewItem(b, KIND_DEVICE, neighbour);
    return Join(b, L"", item.name, MAX_DEVICE_ID_LEN, {prefix, instance}) && Join(b, L"", item.source, {deviceClass});
}

// A device prefix of the description names an enumerator and a device: "USBPRINT\VELLIXLX-2100".
bool IsDevicePrefix(const wchar_t* text)
{
    const wchar_t* slash = wcschr(text, L'\\');
    return slash && slash != text && slash[1] != L'\0' && !wcschr(slash + 1, L'\\') && wcslen(text) < 150;
}

// A folder piece appended to a base: a leading backslash, named steps, no dots.
bool IsFolderText(const wchar_t* text)
{
    if (text[0] != L'\\' || text[1] == L'\0' || wcsstr(text, L"\\\\") || wcsstr(text, L"\\.") || wcschr(text, L'/') ||
        wcschr(text, L':'))
        return false;
    return text[wcslen(text) - 1] != L'\\';
}

bool IsPlainName(const wchar_t* text)
{
    return text[0] != L'\0' && !wcschr(text, L'\\') && !wcschr(text, L'/') && !wcschr(text, L':') &&
           wcscmp(text, L".") != 0 && wcscmp(text, L"..") != 0;
}

void ReplaceSystemBit(const wchar_t* text, wchar_t (&out)[kTextCapacity])
{
    out[0] = L'\0';
    const wchar_t* rest = text;
    size_t tokenLength = wcslen(kSystemBitToken);
    for (const wchar_t* found = wcsstr(rest, kSystemBitToken); found; found = wcsstr(rest, kSystemBitToken)) {
        wchar_t before[kTextCapacity];
        size_t length = static_cast<size_t>(found - rest);
        if (length >= kTextCapacity)
            length = kTextCapacity - 1;
        wmemcpy(before, rest, length);
        before[length] = L'\0';
        AppendText(out, before);
        AppendText(out, kSystemBitFolder);
        rest = found + tokenLength;
    }
    AppendText(out, rest);
}

// ---- the places ------------------------------------------------------------------------

bool ReadPlaces(Builder& b)
{
    Places& p = b.places;
    bool read = GetSystemDirectoryW(p.system, MAX_PATH) != 0 && GetWindowsDirectoryW(p.windows, MAX_PATH) != 0 &&
                SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, p.programFiles)) &&
                SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, p.appData)) &&
                SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, p.desktop));
    if (!read)
        return Fail(b, L"", L"the system, Windows, Program Files, application-data or desktop folder is unknown");
    CopyText(p.drive, p.windows);
    DropLastComponent(p.drive);
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(p.driverDirectory),
                                    sizeof(p.driverDirectory), &needed))
        return Fail(b, L"", L"the printer-driver directory is unknown");
    DWORD size = sizeof(p.commonPrograms) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kShellFoldersKey, kCommonProgramsValue, RRF_RT_REG_SZ, nullptr,
                     p.commonPrograms, &size) != ERROR_SUCCESS)
        return Fail(b, L"", L"the Start-menu programs folder (Shell Folders, Common Programs) is unknown");
    // The profiles root is the application-data folder up to its second backslash; the last
    // component tells the profile layout (as the uninstaller reads them).
    const wchar_t* first = wcschr(p.appData, L'\\');
    const wchar_t* second = first ? wcschr(first + 1, L'\\') : nullptr;
    if (!second)
        return Fail(b, L"", L"the application-data folder has no profiles root");
    CopyText(p.profilesRoot, p.appData);
    p.profilesRoot[second - p.appData + 1] = L'\0';
    p.profileLayout = wcscmp(FileNamePart(p.appData), kRoamingName) == 0 ? kRoamingLayout : kLegacyLayout;
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(&version);
    p.family = version.dwMajorVersion <= 5 ? kFamilyXp : kFamilyNt6;
    return true;
}

// ---- the checks of the description -------------------------------------------------------

bool ReadRequiredText(Builder& b, const wchar_t* path, wchar_t (&text)[kTextCapacity])
{
    ReadText(path, text);
    return text[0] != L'\0' || Fail(b, path, L"missing or empty: the installer needs it");
}

// Parses the file, with an error that says where a broken file is broken.
bool LoadDescription(Builder& b)
{
    FILE* file = _wfopen(b.descriptionPath, L"rb");
    if (!file)
        return Fail(b, L"", L"the file cannot be opened");
    fclose(file);
    long long offset = 0;
    const char* error = "";
    if (!LoadToolDescription(b.descriptionPath, offset, error)) {
        wchar_t message[512];
        _snwprintf(message, 511, L"not well-formed XML at byte %lld: %hs", offset, error);
        message[511] = L'\0';
        return Fail(b, L"/SERTUP_INFO", message);
    }
    if (!DescriptionHasRoot("SERTUP_INFO"))
        return Fail(b, L"/SERTUP_INFO", L"the root element is missing");
    return true;
}

bool ReadFolderPieces(Builder& b)
{
    DescriptionEntries pieces;
    ReadSiblings(kDirPath, "", pieces);
    b.joined[0] = L'\0';
    int levels = 0;
    for (const DescriptionEntry& piece : pieces) {
        if (!IsFolderText(piece.text))
            return FailFormat(b, kDirPath, L"\"%ls\" is not a folder text with one leading backslash", piece.text);
        for (const wchar_t* c = piece.text; *c; ++c)
            levels += *c == L'\\';
        if (!AppendText(b.joined, piece.text))
            return Fail(b, kDirPath, L"the pieces together are too long");
    }
    if (pieces.empty())
        return Fail(b, kDirPath, L"missing: the suite's folder is needed");
    // The uninstaller runs only three folder levels below the system folder: the suite
    // folder and the installer's own Setup folder in it.
    if (levels != 2)
        return Fail(b, kDirPath, L"the pieces must name two folder levels (the uninstaller lies in a third)");
    CopyText(b.firstPiece, pieces[0].text);
    CopyText(b.secondPiece, pieces.size() >= 2 ? pieces[1].text : L"");
    return Join(b, kDirPath, b.programFolder, {b.places.programFiles, b.joined}) &&
           Join(b, kDirPath, b.setupFolder, {b.places.system, b.joined, kSetupFolderName});
}

// ---- the items, group by group -------------------------------------------------------------

// The uninstaller (the wizard and the console program), its libraries and the description,
// three levels below the system folder.
bool AddSetupFolder(Builder& b)
{
    wchar_t suiteSystemFolder[kTextCapacity];
    wchar_t path[kTextCapacity];
    if (!Join(b, kDirPath, suiteSystemFolder, {b.places.system, b.joined}) ||
        !AddSuiteFolder(b, suiteSystemFolder, b.places.system))
        return false;
    const wchar_t* shipped[] = {L"Uninstall.exe", L"UninstallQuiet.exe", L"Kvrsrc64.dll"};
    for (const wchar_t* name : shipped) {
        if (!Join(b, kDirPath, path, {b.setupFolder, L"\\", name}) ||
            !AddFile(b, path, false, CONTENT_SHIPPED, name, b.places.system))
            return false;
    }
    DescriptionEntries languages;
    ReadSiblings(kLanguagePath, "ID", languages);
    if (languages.empty())
        return Fail(b, kLanguagePath, L"missing: at least one language library is needed");
    for (const DescriptionEntry& language : languages) {
        const wchar_t* name = FileNamePart(language.text);
        if (!IsPlainName(name))
            return FailFormat(b, kLanguagePath, L"\"%ls\" names no library file", language.text);
        if (!Join(b, kLanguagePath, path, {b.setupFolder, L"\\", name}) ||
            !AddFile(b, path, false, CONTENT_SHIPPED, name, b.places.system))
            return false;
    }
    return Join(b, kDirPath, path, {b.setupFolder, L"\\", kSetupFileName}) &&
           AddFile(b, path, false, CONTENT_DESCRIPTION, b.descriptionPath, b.places.system) != nullptr;
}

// Program files per destination, the driver-package library, the package INF files and a
// program of ours under every name the uninstaller ends.
bool AddProgramFiles(Builder& b)
{
    if (!AddSuiteFolder(b, b.programFolder, b.places.programFiles))
        return false;
    DescriptionEntries stopNames;
    ReadSiblings(kStopProcessPath, "", stopNames);
    for (const DescriptionEntry& name : stopNames) {
        if (!IsPlainName(name.text))
            return FailFormat(b, kStopProcessPath, L"\"%ls\" is not a program file name", name.text);
    }
    wchar_t pushExe[kTextCapacity];
    ReadText(kPushExePath, pushExe);
    if (pushExe[0] != L'\0' && !(pushExe[1] == L':' && pushExe[2] == L'\\' && IsPlainName(FileNamePart(pushExe))))
        return FailFormat(b, kPushExePath, L"\"%ls\" is not a full program path", pushExe);

    DescriptionEntries destinations;
    ReadEntries(kProgramDestinationPath, "ID", destinations);
    for (const DescriptionEntry& destination : destinations) {
        if (!IsFolderText(destination.text))
            return FailFormat(b, kProgramDestinationPath, L"\"%ls\" is not a folder text with a leading backslash",
                              destination.text);
        DescriptionEntries files;
        ReadEntriesByValue(kProgramFilePath, destination.attribute, files);
        for (const DescriptionEntry& file : files) {
            const wchar_t* name = FileNamePart(file.text);
            if (!IsPlainName(name))
                return FailFormat(b, kProgramFilePath, L"\"%ls\" names no file", file.text);
            bool program = false;
            for (const DescriptionEntry& stopName : stopNames)
                program = program || SameText(stopName.text, name);
            program = program || (pushExe[0] != L'\0' && SameText(FileNamePart(pushExe), name));
            wchar_t path[kTextCapacity];
            if (!Join(b, kProgramFilePath, path, {b.places.programFiles, destination.text, L"\\", name}) ||
                !AddFile(b, path, false, program ? CONTENT_IDLE_PROGRAM : CONTENT_TEXT,
                         program ? kIdleProgramName : L"program file of the demo suite", b.places.programFiles))
                return false;
        }
    }
    if (pushExe[0] != L'\0' && b.scanner && !AddFile(b, pushExe, false, CONTENT_IDLE_PROGRAM, kIdleProgramName, b.places.programFiles))
        return false;

    // Every name the uninstaller ends runs from a program file of that name; one that the
    // program list does not place lies in the program folder.
    for (const DescriptionEntry& stopName : stopNames) {
        const SuiteItem* found = nullptr;
        for (const SuiteItem& item : *b.items) {
            if (item.kind == KIND_FILE && item.content == CONTENT_IDLE_PROGRAM && SameText(FileNamePart(item.name), stopName.text))
                found = &item;
        }
        wchar_t path[kTextCapacity];
        if (found) {
            CopyText(path, found->name);
        } else {
            if (!Join(b, kStopProcessPath, path, {b.programFolder, L"\\", stopName.text}) ||
                !AddFile(b, path, false, CONTENT_IDLE_PROGRAM, kIdleProgramName, b.places.programFiles))
                return false;
        }
        if (b.firstProgram[0] == L'\0')
            CopyText(b.firstProgram, path);
    }

    wchar_t difx[kTextCapacity];
    wchar_t difxText[kTextCapacity];
    if (!ReadTextByValue(kDifxPath, kDifxValue, difxText) || difxText[0] == L'\0')
        return Fail(b, kDifxPath, L"missing: no entry with the value DIFX names the driver-package library");
    ReplaceSystemBit(difxText, difx);
    wchar_t path[kTextCapacity];
    return Join(b, kDifxPath, path, {b.programFolder, L"\\", difx}) &&
           AddFile(b, path, false, CONTENT_SHIPPED, L"VxDIFxAPI.dll", b.places.programFiles) != nullptr;
}

bool AddDataFolders(Builder& b)
{
    wchar_t path[kTextCapacity];
    if (!Join(b, kDirPath, path, {b.places.windows, b.joined}) ||
        !AddSuiteFolder(b, path, b.places.windows))
        return false;
    if (!Join(b, kDirPath, path, {b.places.appData, b.joined}) ||
        !AddSuiteFolder(b, path, b.places.appData))
        return false;
    if (!Join(b, L"", path, {b.places.appData, kOtherAppDataFolder}) ||
        !AddFolder(b, path, true, b.places.appData))
        return false;
    const wchar_t* dataPaths[] = {kUiDataPath, kFaxDataPath};
    for (const wchar_t* dataPath : dataPaths) {
        wchar_t name[kTextCapacity];
        ReadText(dataPath, name);
        if (name[0] == L'\0')
            continue;
        if (!IsPlainName(name))
            return FailFormat(b, dataPath, L"\"%ls\" is not a file name", name);
        if (!Join(b, dataPath, path, {b.places.appData, L"\\", name}) ||
            !AddFile(b, path, false, CONTENT_TEXT, L"data file of the demo suite", b.places.appData))
            return false;
    }
    // A second user in the machine's profile list, with the suite folder in its roaming
    // application-data folder. The profile itself is kept: it is not the suite's.
    wchar_t profile[MAX_PATH];
    wchar_t key[kTextCapacity];
    if (!Join(b, L"", profile, {b.places.profilesRoot, kSecondUser}) ||
        !Join(b, L"", key, {kProfileListKey, L"\\", kSecondUserSid}) ||
        !AddKey(b, HKEY_LOCAL_MACHINE, key, kProfileFolderValue, profile, true) ||
        !AddFolder(b, profile, true, b.places.profilesRoot))
        return false;
    return Join(b, kDirPath, path, {profile, b.places.profileLayout, b.joined}) && AddSuiteFolder(b, path, profile);
}

bool AddDriverDirectoryEntries(Builder& b)
{
    DescriptionEntries entries;
    ReadSiblings(kStoreXpPath, "ID", entries);
    for (const DescriptionEntry& entry : entries) {
        if (!IsFolderText(entry.text))
            return FailFormat(b, kStoreXpPath, L"\"%ls\" is not a folder text with a leading backslash", entry.text);
        wchar_t path[kTextCapacity];
        if (!Join(b, kStoreXpPath, path, {b.places.driverDirectory, entry.text}) ||
            !AddSuiteFolder(b, path, b.places.driverDirectory))
            return false;
    }
    return true;
}

// Driver files in the folders that the description lists for the running Windows family.
bool AddDriverFiles(Builder& b)
{
    const wchar_t* steps[] = {L"/x64", L"/x86"};
    for (const wchar_t* step : steps) {
        wchar_t listPath[kTextCapacity];
        if (!Join(b, kDriverFilePrefix, listPath, {kDriverFilePrefix, b.places.family, step}))
            return false;
        DescriptionEntries folders;
        ReadEntries(listPath, "ID", folders);
        for (const DescriptionEntry& folder : folders) {
            if (!IsFolderText(folder.text))
                return FailFormat(b, listPath, L"\"%ls\" is not a folder text with a leading backslash", folder.text);
            DescriptionEntries files;
            ReadEntriesByValue(kDriverFileListPath, folder.attribute, files);
            wchar_t folderPath[kTextCapacity];
            if (!Join(b, listPath, folderPath, {b.places.drive, folder.text}))
                return false;
            for (const DescriptionEntry& file : files) {
                const wchar_t* name = FileNamePart(file.text);
                if (!IsPlainName(name))
                    return FailFormat(b, kDriverFileListPath, L"\"%ls\" names no file", file.text);
                wchar_t path[kTextCapacity];
                if (!Join(b, kDriverFileListPath, path, {folderPath, L"\\", name}) ||
                    !AddFile(b, path, false, CONTENT_TEXT, L"driver file of the demo suite", folderPath))
                    return false;
                if (step == steps[0] && b.firstDriverFile[0] == L'\0')
                    CopyText(b.firstDriverFile, path);
                else if (step == steps[0] && b.secondDriverFile[0] == L'\0')
                    CopyText(b.secondDriverFile, path);
            }
        }
    }
    if (b.firstDriverFile[0] == L'\0') {
        wchar_t listPath[kTextCapacity];
        return Join(b, kDriverFilePrefix, listPath, {kDriverFilePrefix, b.places.family, L"/x64"}) &&
               Fail(b, listPath, L"no driver file in an x64 folder of the running Windows family");
    }
    if (b.secondDriverFile[0] == L'\0')
        CopyText(b.secondDriverFile, b.firstDriverFile);
    // Another vendor's driver file beside the suite's.
    wchar_t folder[MAX_PATH];
    return ParentOf(b, kDriverFileListPath, b.firstDriverFile, folder) &&
           Join(b, kDriverFileListPath, b.otherDriverFile, {folder, kOtherDriverFile}) &&
           AddFile(b, b.otherDriverFile, true, CONTENT_TEXT, L"driver file of another vendor", folder) != nullptr;
}

bool AddDriver(Builder& b, const wchar_t* name, const wchar_t* driverFile, const wchar_t* dataFile, bool neighbour)
{
    if (HasItem(b, KIND_PRINTER_DRIVER, name))
        return true;
    SuiteItem& item = NewItem(b, KIND_PRINTER_DRIVER, neighbour);
    return Join(b, kModelPath, item.name, {name}) && Join(b, L"", item.source, {driverFile}) &&
           Join(b, L"", item.data, {dataFile});
}

bool AddPrinter(Builder& b, const wchar_t* name, const wchar_t* driver, const wchar_t* port, bool neighbour)
{
    SuiteItem& item = NewItem(b, KIND_PRINTER, neighbour);
    bool fits = CopyText(item.name, name) && CopyText(item.source, driver) && CopyText(item.data, port);
    return fits || Fail(b, kModelPath, L"a printer name is too long");
}

// The first model's name up to its last blank (its whole name when it has none, less its last
// character), then " PCL": false when that would begin with or contain a model's name.
bool NearDriverName(const DescriptionEntries& models, wchar_t (&name)[kTextCapacity])
{
    if (!CopyText(name, models[0].text))
        return false;
    wchar_t* blank = wcsrchr(name, L' ');
    if (blank != nullptr && blank != name)
        *blank = L'\0';
    else if (name[0] != L'\0')
        name[wcslen(name) - 1] = L'\0';
    if (!AppendText(name, kNearDriverSuffix))
        return false;
    for (const DescriptionEntry& model : models) {
        if (model.text[0] == L'\0' || wcsstr(name, model.text) != nullptr)
            return false;
    }
    return true;
}

bool AddPrintSystem(Builder& b, const DescriptionEntries& models)
{
    wchar_t prefixDriver[kTextCapacity];
    for (const DescriptionEntry& model : models) {
        wchar_t fax[kTextCapacity] = {};
        if (!AddDriver(b, model.text, b.firstDriverFile, b.secondDriverFile, false))
            return false;
        if (ReadTextByValue(kFaxModelPath, model.text, fax) && fax[0] != L'\0') {
            if (!AddDriver(b, fax, b.firstDriverFile, b.secondDriverFile, false))
                return false;
            // A fax driver whose name holds no model name is deleted only through the spooler.
            if (!ContainsAModelName(models, fax) && RunningOnWine()) {
                for (SuiteItem& item : *b.items)
                    item.platformGap = item.platformGap || (item.kind == KIND_PRINTER_DRIVER && wcscmp(item.name, fax) == 0);
            }
        }
    }
    // A driver whose name begins with the first model's: the confirmation page lists its queue
    // as the suite's, so the full uninstall takes the queue, and its registry key goes with the
    // suite's (the driver-key pass matches by substring).
    if (!Join(b, kModelPath, prefixDriver, {models[0].text, kPrefixDriverSuffix}) ||
        !AddDriver(b, prefixDriver, b.firstDriverFile, b.secondDriverFile, false) ||
        !AddDriver(b, kOtherDriver, b.otherDriverFile, b.otherDriverFile, true))
        return false;
    // Another vendor's driver that only resembles the first model's: its name is the model's up
    // to its last blank and then " PCL", so it neither begins with nor contains a model name
    // (checked: a description where it would is left without it).
    wchar_t nearDriver[kTextCapacity] = {};
    if (!NearDriverName(models, nearDriver) || !AddDriver(b, nearDriver, b.otherDriverFile, b.otherDriverFile, true))
        nearDriver[0] = L'\0';

    const wchar_t* monitorPaths[] = {kLanguageMonitorPath, kTcpMonitorPath};
    for (const wchar_t* monitorPath : monitorPaths) {
        wchar_t monitor[kTextCapacity];
        ReadText(monitorPath, monitor);
        if (monitor[0] != L'\0' && !HasItem(b, KIND_MONITOR, monitor)) {
            SuiteItem& item = NewItem(b, KIND_MONITOR, false);
            CopyText(item.name, monitor);
        }
    }
    SuiteItem& otherMonitor = NewItem(b, KIND_MONITOR, true);
    CopyText(otherMonitor.name, kOtherMonitor);

    // One queue per model, a second queue of the first model on a WSD port (two queues, one
    // driver), a queue per fax driver, the prefix driver's queue and another vendor's queue.
    unsigned port = 0;
    for (const DescriptionEntry& model : models) {
        wchar_t portName[16];
        _snwprintf(portName, 15, kUsbPortFormat, ++port);
        portName[15] = L'\0';
        if (!AddPrinter(b, model.text, model.text, portName, false))
            return false;
        if (&model == &models[0]) {
            wchar_t copy[kTextCapacity];
            if (!Join(b, kModelPath, copy, {model.text, kSharedDriverQueueSuffix}) ||
                !AddPrinter(b, copy, model.text, kWsdPort, false))
                return false;
        }
        wchar_t fax[kTextCapacity] = {};
        if (ReadTextByValue(kFaxModelPath, model.text, fax) && fax[0] != L'\0' && !AddPrinter(b, fax, fax, kFaxPort, false))
            return false;
    }
    return AddPrinter(b, kPrefixDriverQueue, prefixDriver, L"USB098", false) &&
           (nearDriver[0] == L'\0' || AddPrinter(b, kNearDriverQueue, nearDriver, L"USB097", true)) &&
           AddPrinter(b, kOtherPrinter, kOtherDriver, kOtherPort, true);
}

// The suite's own registry entries: autostart value, user key, model keys, installed-programs
// entries, the 32-bit view, image-class entries and the printer-class model subkeys.
bool AddRegistry(Builder& b, const DescriptionEntries& models)
{
    wchar_t monitorKey[kTextCapacity];
    ReadText(kMonitorKeyPath, monitorKey);
    if (monitorKey[0] != L'\0' && !AddValue(b, HKEY_LOCAL_MACHINE, kRunKey, monitorKey, b.firstProgram[0] ? b.firstProgram : b.programFolder, false))
        return false;
    if (!AddValue(b, HKEY_LOCAL_MACHINE, kRunKey, kOtherRunValue, L"C:\\Program Files\\Contoso\\tray.exe", true))
        return false;

    wchar_t key[kTextCapacity];
    if (!Join(b, kDirPath, key, {L"Software", b.firstPiece}) ||
        !AddKey(b, HKEY_CURRENT_USER, key, L"InstallFolder", b.programFolder, false) ||
        !AddKey(b, HKEY_CURRENT_USER, kOtherSoftwareKey, L"InstallFolder", L"C:\\Program Files\\Contoso", true))
        return false;

    for (const DescriptionEntry& model : models) {
        wchar_t modelKey[kTextCapacity];
        if (!Join(b, kModelPath, modelKey, {L"Software\\", model.text}) ||
            !AddKey(b, HKEY_LOCAL_MACHINE, modelKey, L"InstallFolder", b.programFolder, false))
            return false;
        for (const wchar_t* entry : kScannerEntryNames) {
            if (!Join(b, kModelPath, key, {modelKey, L"\\", entry}) ||
                !AddKey(b, HKEY_LOCAL_MACHINE, key, L"Model", model.text, false) ||
                !AddValue(b, HKEY_LOCAL_MACHINE, modelKey, entry, model.text, false))
                return false;
        }
        if (b.scanner) {
            if (!Join(b, kModelPath, key, {kWow64Software, L"\\", model.text}) ||
                !AddKey(b, HKEY_LOCAL_MACHINE, key, L"InstallFolder", b.programFolder, false))
                return false;
        }
        if (!Join(b, kModelPath, key, {kUninstallKey, L"\\", model.text}) ||
            !AddKey(b, HKEY_LOCAL_MACHINE, key, L"DisplayName", model.text, false))
            return false;
    }
    if (!Join(b, L"", key, {kUninstallKey, L"\\", kOtherUninstallEntry}) ||
        !AddKey(b, HKEY_LOCAL_MACHINE, key, L"DisplayName", kOtherUninstallEntry, true) ||
        !AddKey(b, HKEY_LOCAL_MACHINE, kOtherSoftwareKey, L"InstallFolder", L"C:\\Program Files\\Contoso", true))
        return false;

    if (b.scanner && b.secondPiece[0] != L'\0') {
        // The uninstaller deletes the second piece's key; the first piece's key stays.
        wchar_t firstKey[kTextCapacity];
        if (!Join(b, kDirPath, firstKey, {kWow64Software, b.firstPiece}) ||
            !Join(b, kDirPath, key, {firstKey, b.secondPiece}) ||
            !AddKey(b, HKEY_LOCAL_MACHINE, firstKey, L"", L"", true) ||
            !AddKey(b, HKEY_LOCAL_MACHINE, key, L"InstallFolder", b.programFolder, false))
            return false;
    }

    // Image-class entries in two control sets: the current one and ControlSet002, the set a
    // Windows machine keeps besides it (last known good), made here where the machine has none
    // (Wine) so that the uninstaller's walk over the control sets finds work in more than one.
    // CurrentControlSet is a link to ControlSet001 where that exists, so it has an entry of its
    // own only on a machine without ControlSet001.
    wchar_t firstClassKey[kTextCapacity] = {};
    bool numberedFirst = KeyOpens(L"SYSTEM\\ControlSet001");
    for (const wchar_t* controlSet : kControlSets) {
        bool second = controlSet == kControlSets[1];
        bool current = controlSet == kControlSets[2];
        if ((current && numberedFirst) || (!second && !current && !numberedFirst))
            continue;
        wchar_t classKey[kTextCapacity];
        _snwprintf(classKey, kTextCapacity - 1, kImageClassFormat, controlSet);
        classKey[kTextCapacity - 1] = L'\0';
        if (firstClassKey[0] == L'\0')
            CopyText(firstClassKey, classKey);
        for (const DescriptionEntry& model : models) {
            wchar_t scannerText[kTextCapacity] = {};
            if (b.scanner && ReadTextByValue(kScannerTextPath, model.text, scannerText) && scannerText[0] != L'\0' &&
                !AddClassEntry(b, classKey, scannerText, false))
                return false;
            // Near misses of the scanner text: another letter case (the match is exact), and
            // the text with more after it (the match is the whole text, not its beginning).
            wchar_t nearText[kTextCapacity];
            if (scannerText[0] != L'\0' && CaseVariant(scannerText, nearText) &&
                !AddClassEntry(b, classKey, nearText, true))
                return false;
            if (scannerText[0] != L'\0' && (!Join(b, kScannerTextPath, nearText, {scannerText, L" (WIA)"}) ||
                                            !AddClassEntry(b, classKey, nearText, true)))
                return false;
        }
    }
    if (firstClassKey[0] != L'\0' && !AddClassEntry(b, firstClassKey, kOtherScannerText, true))
        return false;

    // The printer-class subkeys that name a model; one more for the first model holds another
    // vendor's subkey and therefore stays.
    for (const DescriptionEntry& model : models) {
        if (!AddClassEntry(b, kModelSubkeysKey, model.text, false))
            return false;
    }
    // Near misses of the first model's name: another letter case, and the name with more after
    // it (the entry of the driver whose name begins with it).
    wchar_t nearModel[kTextCapacity];
    if (CaseVariant(models[0].text, nearModel) && !AddClassEntry(b, kModelSubkeysKey, nearModel, true))
        return false;
    if (!Join(b, kModelPath, nearModel, {models[0].text, kPrefixDriverSuffix}) ||
        !AddClassEntry(b, kModelSubkeysKey, nearModel, true))
        return false;
    if (!AddClassEntry(b, kModelSubkeysKey, models[0].text, true))
        return false;
    SuiteItem& vendorEntry = b.items->back();
    vendorEntry.vendorChild = true;
    return (AppendText(vendorEntry.name, L" with the subkey ") && AppendText(vendorEntry.name, kVendorChildKey)) ||
           FailFormat(b, kModelPath, L"a class entry's name does not fit: \"%.200ls...\"", vendorEntry.name);
}

// Driver packages in the driver store with their INF files in the program folder, and the
// OEM INF copies that the uninstaller's OEM INF scan matches.
bool AddPackage(Builder& b, const wchar_t* element, const wchar_t* relative, bool neighbour)
{
    wchar_t inf[kTextCapacity];
    if (relative[0] == L'\0' || relative[0] == L'\\' || wcsstr(relative, L".."))
        return FailFormat(b, element, L"\"%ls\" is not an INF path relative to the program folder", relative);
    if (!Join(b, element, inf, {b.programFolder, L"\\", relative}))
        return false;
    if (HasItem(b, KIND_DRIVER_PACKAGE, inf))
        return true;
    wchar_t content[kTextCapacity];
    if (!Join(b, element, content,
              {L"[Version]\r\nSignature=\"$Windows NT$\"\r\nProvider=Demo suite\r\n\r\n[Strings]\r\nPackage=", relative,
               L"\r\n"}))
        return false;
    // The INF file lies in the suite's program folder, which the uninstall deletes whole: it is
    // the suite's even where the package itself is kept.
    if (!AddFile(b, inf, false, CONTENT_TEXT, content, b.places.programFiles))
        return false;
    SuiteItem& item = NewItem(b, KIND_DRIVER_PACKAGE, neighbour);
    CopyText(item.name, inf);
    return true;
}

bool AddOemInf(Builder& b, const wchar_t* key, const wchar_t* value, bool neighbour)
{
    SuiteItem& item = NewItem(b, KIND_OEM_INF, neighbour);
    return Join(b, L"", item.source, {key}) && Join(b, L"", item.data, {value}) &&
           Join(b, L"", item.name, {key, L" = ", value});
}

// The print spooler, running: first, so that it runs before the spooler items are made, and
// (--remove going backwards) is stopped after they are taken away.
bool AddPrintSpooler(Builder& b)
{
    SuiteItem& item = NewItem(b, KIND_SERVICE, true);
    return CopyText(item.name, kSpoolerService);
}

bool AddDriverPackages(Builder& b, const DescriptionEntries& models)
{
    DescriptionEntries packages;
    ReadSiblings(kPackagePath, "", packages);
    for (const DescriptionEntry& package : packages) {
        wchar_t upper[kTextCapacity];
        CopyText(upper, package.text);
        CharUpperW(upper);
        // The uninstaller skips the embedded web server's package: its driver-store record is
        // kept by design.
        if (!AddPackage(b, kPackagePath, package.text, wcsstr(upper, kPackageMarker) != nullptr))
            return false;
    }
    if (b.scanner) {
        DescriptionEntries scannerInfs;
        ReadSiblings(kScannerInfPath, "ID", scannerInfs);
        for (const DescriptionEntry& scannerInf : scannerInfs) {
            wchar_t relative[kTextCapacity];
            ReplaceSystemBit(scannerInf.text, relative);
            if (!AddPackage(b, kScannerInfPath, relative, false))
                return false;
        }
    }
    wchar_t otherInf[kTextCapacity];
    wchar_t otherFolder[kTextCapacity];
    if (!Join(b, L"", otherFolder, {b.places.programFiles, kOtherPackageFolder}) ||
        !Join(b, L"", otherInf, {b.places.programFiles, kOtherPackageInf}) ||
        !AddFolder(b, otherFolder, true, b.places.programFiles) ||
        !AddFile(b, otherInf, true, CONTENT_TEXT, L"[Version]\r\nSignature=\"$Windows NT$\"\r\nProvider=Contoso\r\n",
                 b.places.programFiles))
        return false;
    SuiteItem& other = NewItem(b, KIND_DRIVER_PACKAGE, true);
    if (!Join(b, L"", other.name, {otherInf}))
        return false;

    wchar_t printerInf[kTextCapacity];
    if (!ReadRequiredText(b, kPrinterInfPath, printerInf) || !AddOemInf(b, models[0].text, printerInf, false))
        return false;
    wchar_t fax[kTextCapacity];
    wchar_t faxInf[kTextCapacity];
    ReadText(kFaxModelPath, fax);
    ReadText(kFaxInfPath, faxInf);
    if (fax[0] != L'\0' && faxInf[0] != L'\0' && !AddOemInf(b, fax, faxInf, false))
        return false;
    if (b.scanner) {
        DescriptionEntries scannerOems;
        ReadSiblings(kScannerOemPath, "ID", scannerOems);
        for (const DescriptionEntry& oem : scannerOems) {
            if (oem.attribute[0] == L'\0' || oem.text[0] == L'\0')
                return Fail(b, kScannerOemPath, L"an entry needs both its ID and its text");
            if (!AddOemInf(b, oem.attribute, oem.text, false))
                return false;
        }
    }
    return AddOemInf(b, kOtherDriver, kOtherInfValue, true);
}

bool AddDevices(Builder& b, const DescriptionEntries& models)
{
    // The USB printing devices that the uninstaller marks for reinstallation, by the model
    // name's second word, and their fax twins.
    for (const DescriptionEntry& model : models) {
        wchar_t word[kTextCapacity] = {};
        const wchar_t* start = wcschr(model.text, L' ');
        const wchar_t* end = start ? wcschr(start + 1, L' ') : nullptr;
        if (start && end) {
            size_t length = static_cast<size_t>(end - start - 1);
            wmemcpy(word, start + 1, length < kTextCapacity ? length : kTextCapacity - 1);
        }
        wchar_t prefix[kTextCapacity];
        wchar_t faxPrefix[kTextCapacity];
        if (!Join(b, kModelPath, prefix, {kUsbPrintFormatStart, word, kUsbPrintFormatEnd}) ||
            !AddDevice(b, prefix, kPrinterClass, false) || !Join(b, kModelPath, faxPrefix, {prefix, kFaxDeviceSuffix}) ||
            !AddDevice(b, faxPrefix, kPrinterClass, false))
            return false;
    }
    struct PrefixList {
        const wchar_t* path;
        const wchar_t* deviceClass;
        bool scannerOnly;
    };
    const PrefixList lists[] = {{kDeviceFlagPath, kPrinterClass, false},
                                {kUsbPrintDevicePath, kPrinterClass, false},
                                {kScannerHidPath, kImageClass, true}};
    for (const PrefixList& list : lists) {
        if (list.scannerOnly && !b.scanner)
            continue;
        DescriptionEntries prefixes;
        ReadSiblings(list.path, "ID", prefixes);
        for (const DescriptionEntry& prefix : prefixes) {
            if (!IsDevicePrefix(prefix.text))
                return FailFormat(b, list.path, L"\"%ls\" does not name an enumerator and a device", prefix.text);
            if (!AddDevice(b, prefix.text, list.deviceClass, false))
                return false;
        }
    }
    SuiteItem& other = NewItem(b, KIND_DEVICE, true);
    CopyText(other.name, kOtherDevice);
    CopyText(other.source, kPrinterClass);
    return true;
}

bool AddTwainFiles(Builder& b)
{
    wchar_t path[kTextCapacity];
    wchar_t folder[MAX_PATH];
    wchar_t stop[MAX_PATH];
    if (b.scanner) {
        DescriptionEntries destinations;
        DescriptionEntries sources;
        ReadEntries(kTwainDestinationPath, "", destinations);
        ReadEntries(kTwainSourcePath, "", sources);
        for (const DescriptionEntry& destination : destinations) {
            size_t length = wcslen(destination.text);
            if (destination.text[0] != L'\\' || length < 2 || destination.text[length - 1] != L'\\')
                return FailFormat(b, kTwainDestinationPath, L"\"%ls\" is not a folder text between backslashes",
                                  destination.text);
            for (const DescriptionEntry& source : sources) {
                if (!Join(b, kTwainDestinationPath, path, {b.places.drive, destination.text, FileNamePart(source.text)}) ||
                    !ParentOf(b, kTwainDestinationPath, path, folder) || !ParentOf(b, kTwainDestinationPath, folder, stop) ||
                    !AddFile(b, path, false, CONTENT_TEXT, L"TWAIN data source of the demo suite", stop))
                    return false;
            }
        }
        wchar_t listPath[kTextCapacity];
        if (!Join(b, kTwainVersionPrefix, listPath, {kTwainVersionPrefix, b.places.family, kTwainVersionDestinationStep}))
            return false;
        ReadEntries(listPath, "ID", destinations);
        for (const DescriptionEntry& destination : destinations) {
            if (!IsFolderText(destination.text))
                return FailFormat(b, listPath, L"\"%ls\" is not a folder text with a leading backslash", destination.text);
            ReadEntriesByValue(kTwainVersionSourcePath, destination.attribute, sources);
            for (const DescriptionEntry& source : sources) {
                if (!Join(b, listPath, path, {b.places.drive, destination.text, L"\\", FileNamePart(source.text)}) ||
                    !ParentOf(b, listPath, path, folder) || !ParentOf(b, listPath, folder, stop) ||
                    !AddFile(b, path, false, CONTENT_TEXT, L"TWAIN data source of the demo suite", stop))
                    return false;
            }
        }
    }
    return Join(b, L"", path, {b.places.windows, kOtherTwainFile}) && ParentOf(b, L"", path, folder) &&
           ParentOf(b, L"", folder, stop) &&
           AddFile(b, path, true, CONTENT_TEXT, L"TWAIN data source of another vendor", stop) != nullptr;
}

// The scan tool's name on the desktop shortcuts: string 243 of the first language library
// that the uninstaller would load, else of the uninstaller itself.
bool ReadScanToolText(Builder& b, wchar_t (&text)[kTextCapacity])
{
    text[0] = L'\0';
    DescriptionEntries languages;
    ReadSiblings(kLanguagePath, "ID", languages);
    wchar_t candidates[8][MAX_PATH] = {};
    size_t count = 0;
    for (const DescriptionEntry& language : languages) {
        if (count < 7 && !Join(b, kLanguagePath, candidates[count++], {b.shipFolder, L"\\", FileNamePart(language.text)}))
            return false;
    }
    if (!Join(b, L"", candidates[count++], {b.shipFolder, L"\\Uninstall.exe"}))
        return false;
    for (size_t i = 0; i < count && text[0] == L'\0'; ++i) {
        if (GetFileAttributesW(candidates[i]) == INVALID_FILE_ATTRIBUTES)
            continue;
        HMODULE library = LoadLibraryExW(candidates[i], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!library)
            continue;
        LoadStringW(library, kScanToolTextId, text, static_cast<int>(kTextCapacity));
        FreeLibrary(library);
        break;  // the uninstaller uses the first library that loads, whatever it holds
    }
    return text[0] != L'\0' || Fail(b, kLanguagePath, L"no built language library holds the scan tool's name (string 243)");
}

bool AddShortcuts(Builder& b, const DescriptionEntries& models)
{
    wchar_t uninstaller[kTextCapacity];
    if (!Join(b, kDirPath, uninstaller, {b.setupFolder, L"\\Uninstall.exe"}))
        return false;
    const wchar_t* program = b.firstProgram[0] ? b.firstProgram : uninstaller;
    wchar_t path[kTextCapacity];
    for (const DescriptionEntry& model : models) {
        wchar_t folder[kTextCapacity];
        if (!Join(b, kModelPath, folder, {b.places.commonPrograms, b.firstPiece, L"\\", model.text}) ||
            !AddSuiteFolder(b, folder, b.places.commonPrograms))
            return false;
        const wchar_t* names[] = {L"\\Printer Settings.lnk", L"\\Uninstall.lnk"};
        const wchar_t* targets[] = {program, uninstaller};
        for (int i = 0; i < 2; ++i) {
            SuiteItem& item = NewItem(b, KIND_SHORTCUT, false);
            CopyText(item.stopFolder, b.places.commonPrograms);
            if (!Join(b, kModelPath, item.name, {folder, names[i]}) || !Join(b, L"", item.source, {targets[i]}))
                return false;
        }
    }
    if (!Join(b, L"", path, {b.places.commonPrograms, kOtherStartMenuFolder}) ||
        !AddFolder(b, path, true, b.places.commonPrograms))
        return false;
    if (b.scanner) {
        wchar_t scanTool[kTextCapacity];
        wchar_t pushExe[kTextCapacity];
        if (!ReadScanToolText(b, scanTool))
            return false;
        ReadText(kPushExePath, pushExe);
        for (const DescriptionEntry& model : models) {
            SuiteItem& item = NewItem(b, KIND_SHORTCUT, false);
            CopyText(item.stopFolder, b.places.desktop);
            if (!Join(b, kModelPath, item.name, {b.places.desktop, L"\\", scanTool, L" ", model.text, L".lnk"}) ||
                !Join(b, kPushExePath, item.source, {pushExe[0] ? pushExe : program}))
                return false;
        }
    }
    return true;
}

bool AddPrograms(Builder& b)
{
    DescriptionEntries stopNames;
    ReadSiblings(kStopProcessPath, "", stopNames);
    wchar_t pushExe[kTextCapacity];
    wchar_t mutex[kTextCapacity];
    ReadText(kPushExePath, pushExe);
    ReadText(kTwainMutexPath, mutex);
    const wchar_t* pushName = b.scanner && pushExe[0] ? FileNamePart(pushExe) : L"";
    for (const DescriptionEntry& stopName : stopNames) {
        if (SameText(stopName.text, pushName) || HasItem(b, KIND_PROCESS, stopName.text))
            continue;
        for (const SuiteItem& file : *b.items) {
            if (file.kind == KIND_FILE && file.content == CONTENT_IDLE_PROGRAM && SameText(FileNamePart(file.name), stopName.text)) {
                SuiteItem& item = NewItem(b, KIND_PROCESS, false);
                CopyText(item.name, stopName.text);
                CopyText(item.source, file.name);
                item.startOnRequest = true;
                break;
            }
        }
    }
    if (pushName[0] != L'\0') {
        SuiteItem& item = NewItem(b, KIND_PROCESS, false);
        CopyText(item.name, pushName);
        CopyText(item.source, pushExe);
        CopyText(item.data, mutex);
        item.startOnRequest = true;
        item.isScanPush = true;
        if (mutex[0] != L'\0') {
            SuiteItem& held = NewItem(b, KIND_MUTEX, false);
            CopyText(held.name, mutex);
            held.startOnRequest = true;
            held.isScanPush = true;
        }
    }
    return true;
}

// ---- neighbours at the edges of the uninstaller's matching rules ---------------------------

// The text less its last character.
bool OneShort(const wchar_t* text, wchar_t (&shorter)[kTextCapacity])
{
    if (!CopyText(shorter, text) || wcslen(shorter) < 2)
        return false;
    shorter[wcslen(shorter) - 1] = L'\0';
    return true;
}

// Near misses of the queue and driver rules (queues by their driver's name: case-sensitive,
// the model's name at the start; printer keys and driver keys: a model's name anywhere, case-
// sensitive), of the monitor names (whole names) and a printer key that only the print
// registry clean-up removes.
bool AddPrintEdges(Builder& b, const DescriptionEntries& models)
{
    const wchar_t* first = models[0].text;
    wchar_t name[kTextCapacity];
    wchar_t variant[kTextCapacity];
    // A driver whose name is the first model's in another letter case, then more.
    if (CaseVariant(first, variant) && Join(b, kModelPath, name, {variant, L" Class Driver"}) &&
        !ContainsAModelName(models, name)) {
        if (!AddDriver(b, name, b.otherDriverFile, b.otherDriverFile, true) ||
            !AddPrinter(b, L"Copy Room", name, L"USB096", true))
            return false;
    }
    // A driver whose name is the first model's less its last character.
    if (OneShort(first, name) && !ContainsAModelName(models, name)) {
        bool prefixOfAModel = false;
        for (const DescriptionEntry& model : models)
            prefixOfAModel = prefixOfAModel || wcsncmp(name, model.text, wcslen(model.text)) == 0;
        if (!prefixOfAModel && (!AddDriver(b, name, b.otherDriverFile, b.otherDriverFile, true) ||
                                !AddPrinter(b, L"Annex", name, L"USB095", true)))
            return false;
    }
    // A fax driver whose name begins with the suite's fax driver's: the queue pass takes the fax
    // driver's queues by equality only.
    for (const DescriptionEntry& model : models) {
        wchar_t fax[kTextCapacity] = {};
        if (ReadTextByValue(kFaxModelPath, model.text, fax) && fax[0] != L'\0') {
            if (!Join(b, kFaxModelPath, name, {fax, L" Network"}))
                return false;
            if (!ContainsAModelName(models, name) && !HasItem(b, KIND_PRINTER_DRIVER, name) &&
                (!AddDriver(b, name, b.otherDriverFile, b.otherDriverFile, true) ||
                 !AddPrinter(b, L"Fax Annex", name, kFaxPort, true)))
                return false;
            break;
        }
    }
    // Another vendor's queue whose name holds the first model's name in another letter case:
    // the printer-key pass matches case-sensitively.
    if (CaseVariant(first, variant) && (!Join(b, kModelPath, name, {variant, L" (Lobby)"}) ||
                                        !AddPrinter(b, name, kOtherDriver, L"USB094", true)))
        return false;
    // Another vendor's queue whose name holds the last model's name: the printer-key pass takes
    // every key whose name holds a model's name, whatever the queue's driver, so it is the
    // suite's by that rule. Only that pass removes it.
    if (!Join(b, kModelPath, name, {models.back().text, L" (Redirected)"}) ||
        !AddPrinter(b, name, kOtherDriver, L"USB093", false))
        return false;
    // A monitor whose name begins with the language monitor's.
    wchar_t monitor[kTextCapacity];
    ReadText(kLanguageMonitorPath, monitor);
    if (monitor[0] != L'\0') {
        if (!Join(b, kLanguageMonitorPath, name, {monitor, L" (Contoso)"}))
            return false;
        SuiteItem& item = NewItem(b, KIND_MONITOR, true);
        CopyText(item.name, name);
    }
    return true;
}

// OEM INF copies with the suite's keys and other values: the scan compares values exactly.
bool AddOemInfEdges(Builder& b, const DescriptionEntries& models)
{
    wchar_t value[kTextCapacity];
    wchar_t variant[kTextCapacity];
    ReadText(kPrinterInfPath, value);
    if (CaseVariant(value, variant) && !AddOemInf(b, models[0].text, variant, true))
        return false;
    if (!Join(b, kPrinterInfPath, variant, {value, L"_old"}) || !AddOemInf(b, models[0].text, variant, true))
        return false;
    wchar_t fax[kTextCapacity];
    ReadText(kFaxModelPath, fax);
    ReadText(kFaxInfPath, value);
    if (fax[0] != L'\0' && value[0] != L'\0' && CaseVariant(value, variant) && !AddOemInf(b, fax, variant, true))
        return false;
    if (b.scanner) {
        DescriptionEntries scannerOems;
        ReadSiblings(kScannerOemPath, "ID", scannerOems);
        if (!scannerOems.empty() && (!Join(b, kScannerOemPath, variant, {scannerOems[0].text, L"_XP"}) ||
                                     !AddOemInf(b, scannerOems[0].attribute, variant, true)))
            return false;
    }
    return true;
}

// Devices at the edges of the first prefix of each list: one character short and under
// another enumerator (neighbours), one character longer (the prefix rule takes it: the suite's).
bool AddDeviceEdges(Builder& b)
{
    struct PrefixList {
        const wchar_t* path;
        const wchar_t* otherEnumerator;
        const wchar_t* deviceClass;
        bool scannerOnly;
    };
    const PrefixList lists[] = {{kDeviceFlagPath, L"WSDPRINT", kPrinterClass, false},
                                {kUsbPrintDevicePath, L"HID", kPrinterClass, false},
                                {kScannerHidPath, L"HID", kImageClass, true}};
    for (const PrefixList& list : lists) {
        if (list.scannerOnly && !b.scanner)
            continue;
        DescriptionEntries prefixes;
        ReadSiblings(list.path, "ID", prefixes);
        if (prefixes.empty())
            continue;
        const wchar_t* prefix = prefixes[0].text;
        wchar_t id[kTextCapacity];
        if (OneShort(prefix, id) && wcschr(id, L'\\') && id[wcslen(id) - 1] != L'\\' && !AddDevice(b, id, list.deviceClass, true))
            return false;
        if (!Join(b, list.path, id, {list.otherEnumerator, wcschr(prefix, L'\\')}) || !AddDevice(b, id, list.deviceClass, true))
            return false;
        if (!Join(b, list.path, id, {prefix, L"0"}) || !AddDevice(b, id, list.deviceClass, false))
            return false;
    }
    return true;
}

// Files beside the files that the uninstaller deletes one by one, by name: a backup copy of
// each kind (driver file, TWAIN file, the two data files) and a copy of a desktop shortcut.
bool AddFileEdges(Builder& b)
{
    wchar_t path[kTextCapacity];
    wchar_t folder[MAX_PATH];
    if (!Join(b, kDriverFileListPath, path, {b.firstDriverFile, L".bak"}) || !ParentOf(b, L"", b.firstDriverFile, folder) ||
        !AddFile(b, path, true, CONTENT_TEXT, L"backup of a driver file", folder))
        return false;
    const SuiteItem* twain = nullptr;
    for (const SuiteItem& item : *b.items) {
        if (!twain && item.kind == KIND_FILE && !item.neighbour && wcsstr(item.name, L"\\twain_"))
            twain = &item;
    }
    if (twain) {
        wchar_t stop[MAX_PATH];
        CopyText(stop, twain->stopFolder);
        if (!Join(b, L"", path, {twain->name, L".bak"}) ||
            !AddFile(b, path, true, CONTENT_TEXT, L"backup of a TWAIN data source", stop))
            return false;
    }
    const wchar_t* dataPaths[] = {kUiDataPath, kFaxDataPath};
    for (const wchar_t* dataPath : dataPaths) {
        wchar_t name[kTextCapacity];
        ReadText(dataPath, name);
        if (name[0] != L'\0' && (!Join(b, dataPath, path, {b.places.appData, L"\\", name, L".bak"}) ||
                                 !AddFile(b, path, true, CONTENT_TEXT, L"backup of a data file", b.places.appData)))
            return false;
    }
    if (b.scanner) {
        const SuiteItem* desktop = nullptr;
        for (const SuiteItem& item : *b.items) {
            if (!desktop && item.kind == KIND_SHORTCUT && SameText(item.stopFolder, b.places.desktop))
                desktop = &item;
        }
        if (desktop) {
            wchar_t target[kTextCapacity];
            CopyText(target, desktop->source);
            if (!Join(b, L"", path, {desktop->name}))
                return false;
            path[wcslen(path) - 4] = L'\0';  // less ".lnk"
            SuiteItem& item = NewItem(b, KIND_SHORTCUT, true);
            CopyText(item.stopFolder, b.places.desktop);
            if (!Join(b, L"", item.name, {path, L" - Copy.lnk"}) || !Join(b, L"", item.source, {target}))
                return false;
        }
    }
    return true;
}

// Registry keys beside the suite's, and another vendor's subkeys below the suite's keys that the
// uninstaller deletes with RegDeleteKeyW (the last model's software, uninstall and 32-bit view
// keys, the user key): each such key then stays, kept by design, and is listed as a neighbour.
bool AddRegistryEdges(Builder& b, const DescriptionEntries& models)
{
    const wchar_t* last = models.back().text;
    wchar_t key[kTextCapacity];
    wchar_t child[kTextCapacity];
    struct Keep {
        HKEY root;
        const wchar_t* base;
        const wchar_t* name;
    };
    const Keep kept[] = {{HKEY_LOCAL_MACHINE, L"Software\\", last},
                         {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\", last},
                         {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\", b.scanner ? last : L""},
                         {HKEY_CURRENT_USER, L"Software", b.firstPiece}};
    for (const Keep& keep : kept) {
        if (keep.name[0] == L'\0')
            continue;
        if (!Join(b, kModelPath, key, {keep.base, keep.name}) || !Join(b, kModelPath, child, {key, L"\\Contoso Add-in"}) ||
            !AddKey(b, keep.root, child, L"Vendor", L"Contoso", true))
            return false;
        for (SuiteItem& item : *b.items) {
            if (item.kind == KIND_REGISTRY_KEY && item.root == keep.root && SameText(item.name, key))
                item.neighbour = true;
        }
    }
    wchar_t name[kTextCapacity];
    wchar_t monitorKey[kTextCapacity];
    ReadText(kMonitorKeyPath, monitorKey);
    if (monitorKey[0] != L'\0' && (!Join(b, kMonitorKeyPath, name, {monitorKey, L"Helper"}) ||
                                   !AddValue(b, HKEY_LOCAL_MACHINE, kRunKey, name, L"C:\\Program Files\\Contoso\\helper.exe", true)))
        return false;
    const wchar_t* first = models[0].text;
    wchar_t shorter[kTextCapacity];
    if (!Join(b, kModelPath, key, {kUninstallKey, L"\\", first, L" Utilities"}) ||
        !AddKey(b, HKEY_LOCAL_MACHINE, key, L"DisplayName", L"Utilities", true))
        return false;
    if (OneShort(first, shorter) && !ContainsAModelName(models, shorter) &&
        (!Join(b, kModelPath, key, {L"Software\\", shorter}) || !AddKey(b, HKEY_LOCAL_MACHINE, key, L"Vendor", L"Contoso", true)))
        return false;
    if (b.scanner && (!Join(b, kModelPath, key, {kWow64Software, L"\\", first, kPrefixDriverSuffix}) ||
                      !AddKey(b, HKEY_LOCAL_MACHINE, key, L"Vendor", L"Contoso", true)))
        return false;
    return Join(b, kDirPath, key, {L"Software", b.firstPiece, L" Tools"}) &&
           AddKey(b, HKEY_CURRENT_USER, key, L"Vendor", L"Contoso", true);
}

// A second instance of the first program that the uninstaller ends, and another vendor's
// program whose name begins with that program's name.
bool AddProcessEdges(Builder& b)
{
    const SuiteItem* first = nullptr;
    for (const SuiteItem& item : *b.items) {
        if (!first && item.kind == KIND_PROCESS && !item.isScanPush)
            first = &item;
    }
    if (!first)
        return true;
    wchar_t exe[kTextCapacity];
    wchar_t source[kTextCapacity];
    CopyText(exe, first->name);
    CopyText(source, first->source);
    SuiteItem& second = NewItem(b, KIND_PROCESS, false);
    CopyText(second.name, exe);
    CopyText(second.source, source);
    second.instance = 2;
    second.startOnRequest = true;
    wchar_t* dot = wcsrchr(exe, L'.');
    if (dot)
        *dot = L'\0';
    wchar_t nearName[kTextCapacity];
    wchar_t path[kTextCapacity];
    if (!Join(b, kStopProcessPath, nearName, {exe, L"Lite.exe"}) ||
        !Join(b, L"", path, {b.places.programFiles, kOtherPackageFolder, L"\\", nearName}) ||
        !AddFile(b, path, true, CONTENT_IDLE_PROGRAM, kIdleProgramName, b.places.programFiles))
        return false;
    SuiteItem& item = NewItem(b, KIND_PROCESS, true);
    CopyText(item.name, nearName);
    CopyText(item.source, path);
    item.startOnRequest = true;
    return true;
}

bool AddEdgeNeighbours(Builder& b, const DescriptionEntries& models)
{
    return AddPrintEdges(b, models) && AddOemInfEdges(b, models) && AddDeviceEdges(b) && AddFileEdges(b) &&
           AddRegistryEdges(b, models) && AddProcessEdges(b);
}

}  // namespace

const wchar_t* ItemKindName(ItemKind kind)
{
    switch (kind) {
    case KIND_FOLDER: return L"folder";
    case KIND_FILE: return L"file";
    case KIND_SHORTCUT: return L"shortcut";
    case KIND_REGISTRY_KEY: return L"registry key";
    case KIND_REGISTRY_VALUE: return L"registry value";
    case KIND_CLASS_ENTRY: return L"class entry";
    case KIND_PRINTER_DRIVER: return L"printer driver";
    case KIND_MONITOR: return L"monitor";
    case KIND_PRINTER: return L"printer";
    case KIND_DRIVER_PACKAGE: return L"driver package";
    case KIND_OEM_INF: return L"oem inf";
    case KIND_DEVICE: return L"device";
    case KIND_PROCESS: return L"process";
    case KIND_MUTEX: return L"mutex";
    case KIND_SERVICE: return L"service";
    }
    return L"?";
}

void DescribeItem(const SuiteItem& item, wchar_t (&text)[2 * kItemTextCapacity])
{
    text[0] = L'\0';
    bool registry = item.kind == KIND_REGISTRY_KEY || item.kind == KIND_REGISTRY_VALUE || item.kind == KIND_CLASS_ENTRY;
    if (registry)
        AppendText(text, item.root == HKEY_CURRENT_USER ? L"HKCU\\" : L"HKLM\\");
    AppendText(text, item.name);
    if (item.kind == KIND_REGISTRY_VALUE) {
        AppendText(text, L" : ");
        AppendText(text, item.source);
    }
    if (item.kind == KIND_PROCESS && item.instance >= 2)
        AppendText(text, L" (second instance)");
}

ItemDescription Described(const SuiteItem& item)
{
    ItemDescription description;
    DescribeItem(item, description.text);
    return description;
}

bool ToolFolder(wchar_t (&folder)[MAX_PATH])
{
    DWORD length = GetModuleFileNameW(nullptr, folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    return DropLastComponent(folder);
}

bool ShipFolderOfTools(wchar_t (&folder)[MAX_PATH])
{
    return ToolFolder(folder) && DropLastComponent(folder);
}

bool BuildSuiteItems(const wchar_t* path, const wchar_t* shipFolder, SuiteItemList& items, DescriptionProblem& problem)
{
    items.clear();
    problem = DescriptionProblem{};
    Builder builder = {};
    Builder* b = &builder;
    b->items = &items;
    b->problem = &problem;
    b->descriptionPath = path;
    b->shipFolder = shipFolder;
    bool built = LoadDescription(*b) && ReadPlaces(*b);
    DescriptionEntries models;
    if (built) {
        wchar_t text[kTextCapacity];
        built = ReadRequiredText(*b, kTitlePath, text);
        ReadText(kScannerFlagPath, text);
        b->scanner = wcscmp(text, kScannerFlagOn) == 0;
        ReadSiblings(kModelPath, "type", models);
        if (built && models.empty())
            built = Fail(*b, kModelPath, L"missing: at least one model is needed");
        for (const DescriptionEntry& model : models) {
            if (built && (model.text[0] == L'\0' || wcslen(model.text) > 127 || wcschr(model.text, L'\\')))
                built = FailFormat(*b, kModelPath, L"\"%ls\" is not a driver name (1 to 127 characters, no backslash)",
                                   model.text);
        }
    }
    built = built && ReadFolderPieces(*b) && AddPrintSpooler(*b) && AddSetupFolder(*b) && AddProgramFiles(*b) && AddDataFolders(*b) &&
            AddDriverDirectoryEntries(*b) && AddDriverFiles(*b) && AddTwainFiles(*b) && AddDriverPackages(*b, models) &&
            AddRegistry(*b, models) && AddPrintSystem(*b, models) && AddDevices(*b, models) &&
            AddShortcuts(*b, models) && AddPrograms(*b) && AddEdgeNeighbours(*b, models);
    if (!built)
        items.clear();
    return built;
}
