// The registry clean-up on real state of the prefix: keys under HKLM\Software, the
// installed-programs list, the image and printer device classes, HKCU\Software, and folders in
// the system folder and the Start menu, all made under names unique to this process; the
// operation runs and what remains is looked at. The device re-detection reaches the stand-in
// cfgmgr32.dll that tools/run-tests.sh installed. Overrides play only a delete or an open that
// is refused, and the 3000 ms wait in the passes that do not measure it; the re-detection's call,
// the deletes asked for and the keys opened with their rights are recorded on their way through,
// and before each open, folder removal and wait of the per-model pass the places it clears are
// looked at, so that its order shows.
#include "cleanup/registry_cleanup.h"
#include "setup_writer.h"

#include "app/suite_values.h"
#include "base/bounded_text.h"
#include "base/registry.h"
#include "import_override.h"
#include "open_keys.h"
#include "platform_state.h"
#include "setup/setup_description.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cfgmgr32.h>
#include <shlobj.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The installed-programs list under HKLM. KeysLeftBehind scans it, and ModelPass makes one entry
// per model below it, named after the model, with a DisplayName value.
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kImageClassGuid[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
const wchar_t kPrinterClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}";
const wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The value name that the matching compares with. The tests write it on instance keys, and a key
// without it never matches.
const wchar_t kIdentifyingValue[] = L"DriverDesc";

// These trace lines are compared whole with what the code under test writes, so any change in
// their wording breaks the tests that look for them.
const wchar_t kRedetectedLine[] = L"Device re-detection below the root node: 0";
const wchar_t kTooLongLine[] = L"Not deleted, the key path is too long:";
const wchar_t kAnotherPassLine[] = L"More than 256 subkeys of the model key match: another pass follows";

// The wait that RecordSleep expects after the re-detection. The timing test accepts 20 ms below it
// and up to 2000 ms above it.
constexpr DWORD kRedetectWaitMs = 3000;

// Builds a path relative to HKLM. For example, "ControlSet001" gives
// "SYSTEM\ControlSet001\Control\Class\" followed by kImageClassGuid.
std::wstring ImageClassKey(const wchar_t* controlSet)
{
    return std::wstring(L"SYSTEM\\") + controlSet + L"\\Control\\Class\\" + kImageClassGuid;
}

// Lowers each character with towlower. The tests use it to make values that differ from the
// expected text only in letter case, which the matching must refuse.
std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Each model is zeroed before its name is copied in, so every field except the name keeps its zero
// value.
SuiteModelList Models(const std::vector<std::wstring>& names)
{
    SuiteModelList models;
    for (const std::wstring& name : names) {
        SuiteModel model = {};
        CopyText(model.name, name.c_str());
        models.push_back(model);
    }
    return models;
}

using ScannerList = std::vector<std::pair<std::wstring, std::wstring>>;  // model, scanner name

// The suite folder pieces and, per model, the scanner's name.
std::string SuiteXml(const std::vector<std::wstring>& pieces, const ScannerList& scanners)
{
    // Each piece becomes a Dir element, and each pair becomes a ScannerModel element with the
    // model as its attribute and the scanner as its text. For example, pieces {"\S"} and scanners
    // {{"M","N"}} give
    // "<CreateFolder><Folder><Dir>\S</Dir></Folder></CreateFolder><ScannerName><ScannerModel
    // Model="M">N</ScannerModel></ScannerName>".
    std::string xml = "<CreateFolder><Folder>";
    for (const std::wstring& piece : pieces)
        xml += "<Dir>" + XmlEscaped(piece) + "</Dir>";
    xml += "</Folder></CreateFolder><ScannerName>";
    for (const auto& scanner : scanners)
        xml += "<ScannerModel Model=\"" + XmlEscaped(scanner.first) + "\">" + XmlEscaped(scanner.second) +
               "</ScannerModel>";
    return xml + "</ScannerName>";
}

std::string ModelListXml(const std::vector<std::wstring>& names)
{
    // Names are written in the order given, empty and repeated ones included. The ModelSubkeys
    // tests rely on a repeated and an empty entry reaching the code.
    std::string xml = "<MODEL>";
    for (const std::wstring& name : names)
        xml += "<Model_Info type=\"Printer\">" + XmlEscaped(name) + "</Model_Info>";
    return xml + "</MODEL>";
}

// ---- deletes, recorded; one name refused ---------------------------------------------------
using DeleteKeyFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR);
// Set from the override's original before any delete runs. RecordDeleteKey forwards every name
// that is not refused through it.
DeleteKeyFunction g_deleteKey = nullptr;
// Holds only the names whose real delete succeeded, in the order they were deleted.
std::vector<std::wstring> g_deleted;
std::vector<std::wstring> g_askedToDelete;  // every name, whatever the answer
// When not empty, any name ending in this text is refused. TearDown clears it so that no later
// test inherits it.
std::wstring g_refusedSuffix;

// The name is recorded before the check, so refused names appear in g_askedToDelete as well. For
// suffix "\Protected" (10 characters), the last 10 characters of the name are compared, and on a
// match ERROR_ACCESS_DENIED comes back without the real call, so the key stays.
LSTATUS WINAPI RecordDeleteKey(HKEY key, LPCWSTR name)
{
    std::wstring text = name ? name : L"";
    g_askedToDelete.push_back(text);
    if (!g_refusedSuffix.empty() && text.size() >= g_refusedSuffix.size() &&
        text.compare(text.size() - g_refusedSuffix.size(), g_refusedSuffix.size(), g_refusedSuffix) == 0)
        return ERROR_ACCESS_DENIED;
    LSTATUS status = g_deleteKey(key, name);
    if (status == ERROR_SUCCESS)
        g_deleted.push_back(text);
    return status;
}

// ---- opens, one key refused ---------------------------------------------------------------
using OpenKeyFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
OpenKeyFunction g_openKey = nullptr;
// Compared exactly and with letter case against the path only; the root is not compared.
std::wstring g_refusedOpenPath;

// Only an open whose path text equals g_refusedOpenPath fails; every other open goes through to
// the real function unchanged.
LSTATUS WINAPI RefuseOpeningOneKey(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key)
{
    if (path != nullptr && g_refusedOpenPath == path)
        return ERROR_ACCESS_DENIED;
    return g_openKey(root, path, options, access, key);
}

// ---- what the per-model pass has done at each of its steps ---------------------------------
// Before each key open, folder removal and wait, the watched places are looked at, and each one
// seen gone for the first time becomes a stage, in the order seen; the first open of a key that
// names the watched model, and each wait, are stages too. The opens are recorded with their
// rights ("HKLM\<path>" or "HKCU\<path>").
struct WatchedPass {
    // While false, none of the overrides look or record anything, so a test arms the watch only
    // around the call it examines.
    bool active = false;
    std::wstring systemFolder, startMenuFolder, userKey, model;
    // Each flag holds whether its place was there at the last look. A test sets them true first,
    // so that the first look finding a place missing records its stage.
    bool systemFolderThere = false, startMenuFolderThere = false, userKeyThere = false, modelOpened = false;
    std::vector<std::wstring> stages;
    std::vector<std::pair<std::wstring, REGSAM>> opens;
    // KeyExists opens a key through the overridden RegOpenKeyExW, so this guard keeps a look from
    // recording its own opens or starting another look.
    bool looking = false;  // the look itself opens a key
};
WatchedPass g_pass;

// Returns at once when the watch is off or a look is under way. Otherwise it checks the three
// places in a fixed order.
void LookAtThePass()
{
    if (!g_pass.active || g_pass.looking)
        return;
    g_pass.looking = true;
    // A stage is pushed only on a change from there to not there, and the flag is then updated. A
    // place therefore gives its stage once, unless it reappears and vanishes again.
    auto gone = [](bool& there, bool now, const wchar_t* stage) {
        if (there && !now)
            g_pass.stages.push_back(stage);
        there = now;
    };
    // If two places vanish between two looks, their stages come out in this fixed order, not in
    // the order they went.
    gone(g_pass.systemFolderThere, FolderExists(g_pass.systemFolder), L"system folder removed");
    gone(g_pass.startMenuFolderThere, FolderExists(g_pass.startMenuFolder), L"Start-menu folder pruned");
    gone(g_pass.userKeyThere, KeyExists(HKEY_CURRENT_USER, g_pass.userKey), L"user key deleted");
    g_pass.looking = false;
}

OpenKeyFunction g_passOpen = nullptr;

// The look comes before the real open, so stages show what was done before this open. The path is
// then recorded with its root and rights, and the first path containing the watched model's name
// adds the "model's keys opened" stage.
LSTATUS WINAPI OpenKeyInThePass(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key)
{
    if (g_pass.active && !g_pass.looking) {
        LookAtThePass();
        const std::wstring text = path ? path : L"";
        // Opens relative to any other handle, such as an already opened subkey, are recorded as
        // "?\" plus the relative path. rightsOf, which matches on "HKLM\", does not count them.
        const wchar_t* rootName = root == HKEY_LOCAL_MACHINE ? L"HKLM\\" : root == HKEY_CURRENT_USER ? L"HKCU\\" : L"?\\";
        g_pass.opens.emplace_back(rootName + text, access);
        if (!g_pass.modelOpened && text.find(g_pass.model) != std::wstring::npos) {
            g_pass.modelOpened = true;
            g_pass.stages.push_back(L"model's keys opened");
        }
    }
    return g_passOpen(root, path, options, access, key);
}

using RemoveFolderFunction = BOOL(WINAPI*)(LPCWSTR);
RemoveFolderFunction g_removeFolder = nullptr;

// Looks before each removal, so a folder seen gone here was removed earlier in the pass; the
// removal itself is then forwarded.
BOOL WINAPI RemoveFolderInThePass(LPCWSTR path)
{
    LookAtThePass();
    return g_removeFolder(path);
}

// ---- the re-detection, recorded on its way to the configuration manager ---------------------
using ReenumerateFunction = CONFIGRET(WINAPI*)(DEVINST, ULONG);
ReenumerateFunction g_reenumerate = nullptr;
std::vector<std::pair<DEVINST, ULONG>> g_reenumerated;

// Records the node and flags, then returns whatever the real configuration manager answers.
CONFIGRET WINAPI RecordReenumerate(DEVINST node, ULONG flags)
{
    g_reenumerated.emplace_back(node, flags);
    return g_reenumerate(node, flags);
}

// ---- the wait, recorded instead of slept ----------------------------------------------------
struct RecordedSleep {
    DWORD ms;
    // Lets a test check that no trace line came between the re-detection line and the wait.
    size_t traceLinesBefore;  // how many trace lines were written when it began
};
std::vector<RecordedSleep> g_sleeps;
// RunPass points this at the fixture's trace. While it is null, each wait records 0 lines.
const TraceRecorder* g_sleepTrace = nullptr;

// Never sleeps. Each call is recorded with its milliseconds and the trace length at that moment.
// Under an active watch, a look comes first and then a stage such as "wait 3000".
void WINAPI RecordSleep(DWORD ms)
{
    g_sleeps.push_back({ms, g_sleepTrace ? g_sleepTrace->Lines().size() : 0});
    if (g_pass.active) {
        LookAtThePass();
        g_pass.stages.push_back(L"wait " + std::to_wstring(ms));
    }
}

// ---- keys left behind ------------------------------------------------------------------------
// Every name the tests make holds the tag that UniqueName gives this process.
std::wstring ProcessTag()
{
    // Keeps everything up to and including the last underscore of a fresh unique name, so the part
    // that changes from call to call is dropped.
    const std::wstring name = UniqueName(L"");
    return name.substr(0, name.rfind(L'_') + 1);
}

// The subkeys of the places the tests write to whose names hold this process's tag.
std::vector<std::wstring> KeysLeftBehind()
{
    struct Place {
        HKEY root;
        std::wstring path;
    };
    // The places the tests write below. A place the machine lacks, such as a missing
    // ControlSet002, fails to open and is skipped.
    const Place places[] = {
        {HKEY_LOCAL_MACHINE, L"Software"},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node"},
        {HKEY_LOCAL_MACHINE, kUninstallKey},
        {HKEY_LOCAL_MACHINE, ImageClassKey(L"CurrentControlSet")},
        {HKEY_LOCAL_MACHINE, ImageClassKey(L"ControlSet001")},
        {HKEY_LOCAL_MACHINE, ImageClassKey(L"ControlSet002")},
        {HKEY_LOCAL_MACHINE, kPrinterClassKey},
        {HKEY_CURRENT_USER, L"Software"},
    };
    // Computed once per process, since every test shares the same tag.
    static const std::wstring tag = ProcessTag();
    std::vector<std::wstring> left;
    for (const Place& place : places) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(place.root, place.path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        wchar_t name[256];
        // RegEnumKeyExW overwrites the length with the name's length, so it is reset to the buffer
        // size before every call.
        DWORD length = 256;
        for (DWORD index = 0;
             RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
             ++index, length = 256) {
            // The tag right after the stem, not inside another process's longer number.
            const size_t at = std::wstring(name).find(tag);
            // A match preceded by a digit is taken to lie inside a longer number and is skipped. A
            // match at the very start of the name counts.
            if (at != std::wstring::npos && (at == 0 || !std::iswdigit(name[at - 1])))
                left.push_back(place.path + L"\\" + name);
        }
        RegCloseKey(key);
    }
    return left;
}

// Saves ScannerFlag, removes every registered key and folder after each test, and fails the test
// if any tagged key remains.
class RegistryCleanup : public ::testing::Test {
protected:
    // Tests write ScannerFlag, so it is saved here and restored in TearDown.
    void SetUp() override { CopyText(savedFlag_, ScannerFlag); }

    // Removal runs in reverse order of registration, so a parent registered early, such as a
    // control set or a model's key, goes after the keys made below it. The final check runs after
    // all removals, so it also catches tagged keys the code under test made.
    void TearDown() override
    {
        CopyText(ScannerFlag, savedFlag_);
        for (auto made = keys_.rbegin(); made != keys_.rend(); ++made)
            DeleteKeyTree(made->root, made->path);
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
            RemoveTree(*folder);
        UnloadSetupDescription();
        g_refusedSuffix.clear();
        EXPECT_EQ(std::vector<std::wstring>{}, KeysLeftBehind()) << "keys the test made are left in the registry";
    }

    // root\path with a value; removed after the test, with whatever is below it.
    void MakeKey(const std::wstring& path, const wchar_t* valueName = L"Name", const std::wstring& value = L"x",
                 HKEY root = HKEY_LOCAL_MACHINE)
    {
        // The key is registered before it is made, so TearDown removes it even when the creation
        // or a later ASSERT fails. A failing ASSERT here returns only from this helper.
        RemoveAfterTest(path, root);
        ASSERT_TRUE(CreateKeyWithValue(root, path, valueName, value)) << Narrow(path);
    }
    void RemoveAfterTest(const std::wstring& path, HKEY root = HKEY_LOCAL_MACHINE)
    {
        keys_.push_back({root, path});
    }
    // A key that the machine may lack: made for the test when missing, and removed again then.
    void EnsureKey(const std::wstring& path)
    {
        // Only a missing key is made and registered, so a key the machine already has is never
        // removed by TearDown.
        if (!KeyExists(HKEY_LOCAL_MACHINE, path))
            MakeKey(path, nullptr);
    }
    void RemoveFolderAfterTest(const std::wstring& folder) { folders_.push_back(folder); }

    // A scratch key of the test under HKLM\Software.
    std::wstring ScratchKey(const wchar_t* stem)
    {
        // The key gets a "Name" value, so the tests can check that the scratch key itself
        // survives.
        std::wstring path = L"Software\\" + UniqueName(stem);
        MakeKey(path);
        return path;
    }

private:
    struct MadeKey {
        HKEY root;
        std::wstring path;
    };
    std::vector<MadeKey> keys_;
    std::vector<std::wstring> folders_;
    // 256 characters, taken whole from ScannerFlag in SetUp and copied back in TearDown.
    wchar_t savedFlag_[256] = {};
};

// ---- DeleteRegistryKeyTree -------------------------------------------------------------------

TEST_F(RegistryCleanup, KeyTreeGoesDeepestKeysFirstAndAMissingKeyCountsAsGone)
{
    // "Tree sibling" begins with the tree's own name, so a delete that went by name prefix would
    // reach it; it must stay.
    const std::wstring scratch = ScratchKey(L"RcTree");
    const std::wstring tree = scratch + L"\\Tree";
    for (const wchar_t* subkey : {L"\\B\\C", L"\\B\\C2", L"\\D"})
        MakeKey(tree + subkey);
    MakeKey(scratch + L"\\Tree sibling\\Kept");
    // The buffer is the working space into which subkey names are appended; after the call it must
    // hold the tree's path again.
    wchar_t path[520] = {};
    CopyText(path, tree.c_str());
    OVERRIDE_IMPORT(deletes, "advapi32.dll", RegDeleteKeyW, &RecordDeleteKey);
    g_deleteKey = deletes.original<DeleteKeyFunction>();
    g_deleted.clear();

    bool gone = false;
    EXPECT_TRUE(ClosesEveryKey([&] { gone = DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, path, std::size(path)); }));

    EXPECT_TRUE(gone);
    EXPECT_EQ(tree, path) << "the path is given back as it came";
    // Each key's subkeys go before the key itself, and all of B's tree goes before D; the tree
    // comes last.
    const std::vector<std::wstring> order = {tree + L"\\B\\C", tree + L"\\B\\C2", tree + L"\\B", tree + L"\\D", tree};
    EXPECT_EQ(order, g_deleted);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, scratch + L"\\Tree sibling\\Kept"));

    // A tree that no longer exists counts as gone, so a repeated run returns true.
    EXPECT_TRUE(DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, path, std::size(path))) << "a second run finds it gone";
    // An empty path names the root key itself, which is never deleted, nor anything below it.
    HKEY root = nullptr;
    // The handle is opened on the scratch key, and the empty path is taken relative to it.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, scratch.c_str(), 0, KEY_ALL_ACCESS, &root));
    wchar_t empty[8] = {};
    EXPECT_FALSE(DeleteRegistryKeyTree(root, empty, std::size(empty)));
    RegCloseKey(root);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, scratch + L"\\Tree sibling\\Kept"));
}

TEST_F(RegistryCleanup, KeyTreeThatCannotBeOpenedForItsSubkeysIsNotReportedGone)
{
    const std::wstring tree = ScratchKey(L"RcUnreadable");
    MakeKey(tree + L"\\Kept");
    wchar_t path[520] = {};
    CopyText(path, tree.c_str());
    bool gone = true;
    {
        OVERRIDE_IMPORT(opens, "advapi32.dll", RegOpenKeyExW, &RefuseOpeningOneKey);
        g_openKey = opens.original<OpenKeyFunction>();
        // Only the open of the tree's own path fails, so the walk cannot list its subkeys.
        g_refusedOpenPath = tree;
        gone = DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, path, std::size(path));
        g_refusedOpenPath.clear();
    }

    EXPECT_FALSE(gone) << "only a key that does not exist counts as gone";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, tree + L"\\Kept"));
}

TEST_F(RegistryCleanup, KeyTreeWalkEndsAtTheFirstSubkeyThatCannotBeDeleted)
{
    const std::wstring tree = ScratchKey(L"RcRefused");
    for (const wchar_t* subkey : {L"\\A\\x", L"\\B\\Protected", L"\\B\\z", L"\\C\\y"})
        MakeKey(tree + subkey);
    wchar_t path[520] = {};
    CopyText(path, tree.c_str());
    OVERRIDE_IMPORT(deletes, "advapi32.dll", RegDeleteKeyW, &RecordDeleteKey);
    g_deleteKey = deletes.original<DeleteKeyFunction>();
    g_deleted.clear();
    // B\Protected is refused. The walk of B stops there, so B\z stays, and the walk of the tree
    // stops at B, so C\y stays.
    g_refusedSuffix = L"\\Protected";

    bool gone = true;
    EXPECT_TRUE(ClosesEveryKey([&] { gone = DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, path, std::size(path)); }));

    EXPECT_FALSE(gone);
    EXPECT_EQ(tree, path);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, tree + L"\\A"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, tree + L"\\B\\Protected"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, tree + L"\\B\\z")) << "the walk of B ended at Protected";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, tree + L"\\C\\y")) << "the walk of the tree ended at B";
    const std::vector<std::wstring> deleted = {tree + L"\\A\\x", tree + L"\\A"};
    // Only A's tree was deleted before the refusal, child first.
    EXPECT_EQ(deleted, g_deleted);
}

TEST_F(RegistryCleanup, KeyTreeWhoseSubkeyPathDoesNotFitIsLeftWithATraceLine)
{
    const std::wstring tree = ScratchKey(L"RcShort");
    MakeKey(tree + L"\\LongerSubkeyName");
    struct Case {
        const char* what;
        size_t capacity;  // characters, terminator included
    };
    // tree.size()+1 holds the path and its terminator only, leaving no room for the backslash.
    // tree.size()+8 fits the backslash and six more characters, fewer than the 16 of
    // "LongerSubkeyName".
    const Case cases[] = {
        {"no room for the backslash", tree.size() + 1},
        {"no room for the subkey's name", tree.size() + 8},
    };
    for (const Case& c : cases) {
        std::vector<wchar_t> path(c.capacity);
        // Copied with the case's capacity, so the function sees exactly that much room.
        CopyText(path.data(), path.size(), tree.c_str());
        TraceRecorder trace;

        EXPECT_FALSE(DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, path.data(), path.size())) << c.what;

        EXPECT_EQ(tree, path.data()) << c.what;
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, tree + L"\\LongerSubkeyName")) << c.what;
        EXPECT_TRUE(trace.Contains(kTooLongLine)) << c.what;
    }
}

// ---- DeleteKeyIfValueMatches ---------------------------------------------------------------

TEST_F(RegistryCleanup, KeyGoesWithItsTreeOnlyWhenItsIdentifyingValueIsTheWholeTextExactly)
{
    const std::wstring scratch = ScratchKey(L"RcMatch");
    const std::wstring text = L"Vellix MF-3300 Scanner";
    // 255 characters take 510 bytes; with the 2-byte terminator that is exactly 512. tooLong takes
    // 514.
    const std::wstring longest(255, L's');  // 510 bytes and the terminator: exactly 512
    const std::wstring tooLong(256, L's');
    struct Case {
        const char* what;
        std::wstring value;  // empty: no identifying value at all
        std::wstring text;
        bool gone;
        // A case with another type writes its value again over the REG_SZ made by MakeKey, with
        // the same bytes.
        DWORD type = REG_SZ;
    };
    const Case cases[] = {
        {"equal", text, text, true},
        {"other letter case", Lower(text), text, false},
        {"longer value", text + L" ", text, false},
        {"value is a beginning of the text", L"Vellix", text, false},
        {"no identifying value", L"", text, false},
        {"512 bytes", longest, longest, true},
        {"more than 512 bytes", tooLong, tooLong, false},
        {"the text as another type of value", text, text, false, REG_EXPAND_SZ},
    };
    for (const Case& c : cases) {
        // A fresh key for each case, so what one case deletes or leaves cannot affect another.
        const std::wstring key = scratch + L"\\" + UniqueName(L"Instance");
        if (c.value.empty())
            MakeKey(key, L"Other", text);
        else
            MakeKey(key, kIdentifyingValue, c.value);
        // The byte count includes the terminator, as MakeKey's REG_SZ value does.
        const DWORD bytes = static_cast<DWORD>((c.value.size() + 1) * sizeof(wchar_t));
        if (c.type != REG_SZ) {
            ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), kIdentifyingValue, c.type,
                                                     c.value.c_str(), bytes))
                << c.what;
        }
        // A subkey two levels down: a match must take the whole tree, not just a key without
        // subkeys.
        MakeKey(key + L"\\DeviceData\\Deeper");

        EXPECT_TRUE(ClosesEveryKey([&] { DeleteKeyIfValueMatches(key.c_str(), c.text.c_str()); })) << c.what;

        // The key is gone exactly in the cases marked gone.
        EXPECT_EQ(!c.gone, KeyExists(HKEY_LOCAL_MACHINE, key)) << c.what;
    }
    // An empty text matches nothing, not even an empty value.
    const std::wstring emptyValued = scratch + L"\\" + UniqueName(L"Empty");
    MakeKey(emptyValued, kIdentifyingValue, L"");
    DeleteKeyIfValueMatches(emptyValued.c_str(), L"");
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, emptyValued));
}

// ---- DeleteImageClassEntries ---------------------------------------------------------------

TEST_F(RegistryCleanup, ClassEntriesOfTheModelsScannerGoAndEveryOtherInstanceStays)
{
    // The class key is a scratch key under Software; the function is given it as a path under
    // HKLM.
    const std::wstring classKey = ScratchKey(L"RcClass");
    const std::wstring model = UniqueName(L"Vellix MF-");
    const std::wstring scanner = UniqueName(L"Vellix Scanner ");
    const std::wstring otherModel = UniqueName(L"Vellix LX-");
    // The other model comes first in the list, so the lookup must pick the scanner listed for this
    // model, not the first one.
    ASSERT_TRUE(LoadSetupDescriptionWith(SuiteXml({}, {{otherModel, L"Other scanner"}, {model, scanner}})));
    // Two neighbours that both match: a walk that moved on after a delete would skip the second.
    MakeKey(classKey + L"\\0000", kIdentifyingValue, scanner);
    MakeKey(classKey + L"\\0000\\DeviceData");
    MakeKey(classKey + L"\\0001", kIdentifyingValue, scanner);
    // 0002 differs only in case, 0003 names the other model's scanner, and 0004 holds the model
    // rather than its scanner; all three must stay.
    MakeKey(classKey + L"\\0002", kIdentifyingValue, Lower(scanner));
    MakeKey(classKey + L"\\0003", kIdentifyingValue, L"Other scanner");
    MakeKey(classKey + L"\\0004", kIdentifyingValue, model);
    MakeKey(classKey + L"\\0005", kIdentifyingValue, scanner);

    EXPECT_TRUE(ClosesEveryKey([&] { DeleteImageClassEntries(classKey.c_str(), model.c_str()); }));

    for (const wchar_t* gone : {L"\\0000", L"\\0001", L"\\0005"})
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, classKey + gone)) << Narrow(gone);
    for (const wchar_t* kept : {L"\\0002", L"\\0003", L"\\0004"})
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, classKey + kept)) << Narrow(kept);
    // The class key itself stays, with its own value.
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, classKey, L"Name"));
}

TEST_F(RegistryCleanup, ClassEntriesStayWithoutTheModelsScannerInTheSetupDescription)
{
    const std::wstring classKey = ScratchKey(L"RcNoScanner");
    const std::wstring model = UniqueName(L"Vellix MF-");
    // An empty identifying value, which an empty scanner name must not match.
    MakeKey(classKey + L"\\0000", kIdentifyingValue, L"");
    MakeKey(classKey + L"\\0001", kIdentifyingValue, L"Vellix Scanner");
    struct Case {
        const char* what;
        bool loaded;
        ScannerList scanners;
        std::wstring model;
    };
    // Each case leaves the setup description so that no scanner name is found for the model given.
    const Case cases[] = {
        {"no setup description", false, {}, model},
        {"no scanner for the model", true, {{L"Vellix Other", L"Vellix Scanner"}}, model},
        {"an empty scanner name", true, {{model, L""}}, model},
        {"an empty model name", true, {{L"", L"Vellix Scanner"}}, L""},
    };
    for (const Case& c : cases) {
        if (c.loaded) {
            ASSERT_TRUE(LoadSetupDescriptionWith(SuiteXml({}, c.scanners))) << c.what;
        } else {
            UnloadSetupDescription();
        }

        DeleteImageClassEntries(classKey.c_str(), c.model.c_str());

        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, classKey + L"\\0000")) << c.what;
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, classKey + L"\\0001")) << c.what;
    }
}

// ---- DeleteEmptyModelKey ---------------------------------------------------------------------

TEST_F(RegistryCleanup, ModelKeyGoesOnceItsPrinterSubkeyIsGoneAndItHasNoOtherSubkey)
{
    // The model key is registered for removal here, since the code under test may delete it.
    const std::wstring model = UniqueName(L"Vellix LX-");
    const std::wstring key = L"Software\\" + model;
    RemoveAfterTest(key);
    MakeKey(key + L"\\Printer");

    // While the Printer subkey exists, the code is 3 and the key stays.
    EXPECT_EQ(3, DeleteEmptyModelKey(model.c_str()).code);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, key + L"\\Printer"));

    DeleteKeyTree(HKEY_LOCAL_MACHINE, key + L"\\Printer");
    MakeKey(key + L"\\Fax");
    // With another subkey the code is 0, but the key still stays.
    EXPECT_EQ(0, DeleteEmptyModelKey(model.c_str()).code);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, key + L"\\Fax")) << "a key with another subkey stays";

    DeleteKeyTree(HKEY_LOCAL_MACHINE, key + L"\\Fax");
    // With no subkey left, the code is 0 and the key is deleted.
    EXPECT_TRUE(ClosesEveryKey([&] { EXPECT_EQ(0, DeleteEmptyModelKey(model.c_str()).code); }));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));
    EXPECT_EQ(0, DeleteEmptyModelKey(model.c_str()).code) << "a second run tries again and finds nothing";
}

TEST_F(RegistryCleanup, ModelNamesThatNameNoSingleKeyChangeNothing)
{
    const std::wstring parent = UniqueName(L"VxParent");
    RemoveAfterTest(L"Software\\" + parent);
    MakeKey(L"Software\\" + parent + L"\\Child");
    // Every name the model list can hold (up to 127 characters) is taken whole.
    const std::wstring fits = UniqueName(L"VxLong");
    // fitting is exactly 127 characters, padded with 'x' after the unique name; tooLong is 128.
    const std::wstring fitting = fits + std::wstring(127 - fits.size(), L'x');
    const std::wstring tooLong = fitting + L"y";
    MakeKey(L"Software\\" + fitting);
    MakeKey(L"Software\\" + tooLong);
    TraceRecorder trace;

    // An empty name, a null name and a name holding a backslash all give 3.
    EXPECT_EQ(3, DeleteEmptyModelKey(L"").code);
    EXPECT_EQ(3, DeleteEmptyModelKey(nullptr).code);
    EXPECT_EQ(3, DeleteEmptyModelKey((parent + L"\\Child").c_str()).code);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + parent + L"\\Child"));
    EXPECT_EQ(3, DeleteEmptyModelKey(tooLong.c_str()).code);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + tooLong));
    // Only the too-long name writes trace lines: the fixed line, then the name.
    EXPECT_EQ((std::vector<std::wstring>{kTooLongLine, tooLong}), trace.Lines());
    EXPECT_EQ(0, DeleteEmptyModelKey(fitting.c_str()).code);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + fitting));
}

// ---- DeleteModelSubkeys ----------------------------------------------------------------------

class ModelSubkeys : public RegistryCleanup {
protected:
    // The tests make instances below the printer class key, so it must exist; on a machine without
    // it, it is made and removed again.
    void SetUp() override
    {
        RegistryCleanup::SetUp();
        EnsureKey(kPrinterClassKey);
    }
    // An instance of the printer class, unique to the test, with its identifying value.
    std::wstring Instance(const wchar_t* stem, const std::wstring& driver)
    {
        // The instance's name is unique, and its identifying value is the driver text given.
        std::wstring key = std::wstring(kPrinterClassKey) + L"\\" + UniqueName(stem);
        MakeKey(key, kIdentifyingValue, driver);
        return key;
    }
};

TEST_F(ModelSubkeys, InstancesOfTheModelsGoAndTheirNeighboursStay)
{
    const std::wstring laser = UniqueName(L"Vellix LX-");
    const std::wstring mfp = UniqueName(L"Vellix MF-");
    // The laser model is listed twice: its instance is listed twice, and the second delete
    // changes nothing.
    ASSERT_TRUE(LoadSetupDescriptionWith(ModelListXml({laser, mfp, laser, L""})));
    const std::wstring laserInstance = Instance(L"RcLaser", laser);
    const std::wstring mfpInstance = Instance(L"RcMfp", mfp);
    // This instance matches but has a subkey, so it must stay.
    const std::wstring blocked = Instance(L"RcBlocked", mfp);
    MakeKey(blocked + L"\\Properties");
    // These three match no model exactly: one differs only in case, one is longer, and one is
    // empty.
    const std::wstring otherCase = Instance(L"RcCase", Lower(laser));
    const std::wstring longer = Instance(L"RcLonger", laser + L" Fax");
    const std::wstring emptyValue = Instance(L"RcEmpty", L"");
    OVERRIDE_IMPORT(deletes, "advapi32.dll", RegDeleteKeyW, &RecordDeleteKey);
    g_deleteKey = deletes.original<DeleteKeyFunction>();
    g_deleted.clear();
    g_askedToDelete.clear();
    OVERRIDE_IMPORT(opens, "advapi32.dll", RegOpenKeyExW, &OpenKeyInThePass);
    g_passOpen = opens.original<OpenKeyFunction>();
    // The watch is reset with no places to watch; only the recorded opens matter here.
    g_pass = WatchedPass();
    g_pass.active = true;

    EXPECT_TRUE(ClosesEveryKey([&] { DeleteModelSubkeys(); }));

    g_pass.active = false;
    // Deletes receive names relative to the opened class key, so the laser instance is counted by
    // its last path component.
    const std::wstring laserName = laserInstance.substr(laserInstance.rfind(L'\\') + 1);
    EXPECT_EQ(2, std::count(g_askedToDelete.begin(), g_askedToDelete.end(), laserName)) << "once per model entry";
    std::set<REGSAM> rights;
    for (const auto& open : g_pass.opens) {
        // Only opens by full path from HKLM of the class key or of its instances are counted, and
        // every one must ask for KEY_READ | KEY_WRITE.
        if (open.first.rfind(std::wstring(L"HKLM\\") + kPrinterClassKey, 0) == 0)
            rights.insert(open.second);
    }
    EXPECT_EQ(std::set<REGSAM>{KEY_READ | KEY_WRITE}, rights) << "the class key and its instances";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, laserInstance));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, mfpInstance));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, blocked + L"\\Properties")) << "an instance with subkeys stays";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, otherCase));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, longer));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, emptyValue)) << "an empty model entry matches nothing";
    // Two deletes succeeded: the laser instance once and the mfp instance.
    EXPECT_EQ(2u, g_deleted.size());
}

TEST_F(ModelSubkeys, MoreThan256MatchesAreAllTriedInFurtherWalks)
{
    const std::wstring model = UniqueName(L"Vellix MF-");
    ASSERT_TRUE(LoadSetupDescriptionWith(ModelListXml({model})));
    // 300 instances that cannot go come first in the walk; those that can go come after them.
    const std::wstring stem = UniqueName(L"RcMany");
    std::vector<std::wstring> blocked;
    std::vector<std::wstring> free;
    for (int i = 0; i < 300; ++i) {
        // Same-width numbers after "A" and after "B" keep the blocked names ahead of the free ones
        // when sorted by name.
        blocked.push_back(std::wstring(kPrinterClassKey) + L"\\" + stem + L"A" + std::to_wstring(1000 + i));
        MakeKey(blocked.back(), kIdentifyingValue, model);
        MakeKey(blocked.back() + L"\\Properties");
    }
    for (int i = 0; i < 30; ++i) {
        free.push_back(std::wstring(kPrinterClassKey) + L"\\" + stem + L"B" + std::to_wstring(1000 + i));
        MakeKey(free.back(), kIdentifyingValue, model);
    }
    TraceRecorder trace;

    DeleteModelSubkeys();

    for (const std::wstring& key : free)
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key)) << Narrow(key);
    for (const std::wstring& key : blocked)
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, key + L"\\Properties")) << Narrow(key);
    // The 330 matches give exactly one such line: one further walk must reach the 30 free
    // instances behind the 300 blocked ones.
    EXPECT_EQ((std::vector<std::wstring>{kAnotherPassLine}), trace.Lines());
}

// ---- RefreshDeviceTree -----------------------------------------------------------------------

bool IsWineBuiltin(HMODULE module)
{
    // A module whose bytes right after its DOS header are this text, without the terminator,
    // counts as Wine's own.
    static const char kBuiltinSignature[] = "Wine builtin DLL";
    return std::memcmp(reinterpret_cast<const char*>(module) + sizeof(IMAGE_DOS_HEADER), kBuiltinSignature,
                       sizeof(kBuiltinSignature) - 1) == 0;
}

TEST(DeviceTree, RedetectionReachesTheConfigurationManagerAndSucceeds)
{
    // The module is already loaded because this file imports CM_Locate_DevNodeW from it.
    HMODULE configurationManager = GetModuleHandleW(L"cfgmgr32.dll");
    ASSERT_NE(nullptr, configurationManager) << "the configuration manager is imported from cfgmgr32.dll";
    ASSERT_FALSE(IsWineBuiltin(configurationManager))
        << "cfgmgr32.dll is Wine's own, whose root-node calls fail: run the tests through tools/run-tests.sh";
    DEVINST root = 0;
    // A null device ID locates the root node, whose handle the recorded call must carry.
    ASSERT_EQ(CR_SUCCESS, CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL));
    OVERRIDE_IMPORT(reenumerate, "cfgmgr32.dll", CM_Reenumerate_DevNode, &RecordReenumerate);
    g_reenumerate = reenumerate.original<ReenumerateFunction>();
    g_reenumerated.clear();
    TraceRecorder trace;

    RefreshDeviceTree();

    EXPECT_EQ((std::vector<std::wstring>{kRedetectedLine}), trace.Lines());
    const std::vector<std::pair<DEVINST, ULONG>> rootWithoutFlags = {{root, 0}};
    // Exactly one call: on the root, with flags 0.
    EXPECT_EQ(rootWithoutFlags, g_reenumerated) << "the whole tree below the root, in the background";
}

// ---- CleanModelRegistry ----------------------------------------------------------------------

std::wstring CommonProgramsFolder()
{
    // Empty when the value is missing; ModelPass's SetUp asserts that it is not.
    return ReadStringValue(HKEY_LOCAL_MACHINE, kShellFoldersKey, L"Common Programs");
}

// One suite as the per-model pass finds it: folders in the system folder and the Start menu,
// the models' keys, installed-programs entries, image-class instances and the user's key.
class ModelPass : public RegistryCleanup {
protected:
    // Lays down one whole suite with names unique to this test, and registers every piece for
    // removal before or as it is made.
    void SetUp() override
    {
        RegistryCleanup::SetUp();
        suite_ = UniqueName(L"VxSuite");
        laser_ = UniqueName(L"Vellix LX-");
        mfp_ = UniqueName(L"Vellix MF-");
        scanner_ = UniqueName(L"Vellix Scanner ");
        // Three pieces: the chain of emptied folders above the deleted one reaches the first.
        ASSERT_TRUE(
            LoadSetupDescriptionWith(SuiteXml({L"\\" + suite_, L"\\Drivers", L"\\Pieces"}, {{mfp_, scanner_}})));
        systemSuite_ = SystemFolder() + L"\\" + suite_;
        RemoveFolderAfterTest(systemSuite_);
        ASSERT_TRUE(MakeFolders(systemSuite_ + L"\\Drivers\\Pieces\\Setup"));
        // A file keeps the Setup folder non-empty, so the pass must remove its contents rather
        // than find an empty folder.
        ASSERT_TRUE(WriteTextFile(systemSuite_ + L"\\Drivers\\Pieces\\Setup\\SetupInfo.dat", "x"));
        programs_ = CommonProgramsFolder();
        ASSERT_FALSE(programs_.empty());
        RemoveFolderAfterTest(programs_ + L"\\" + suite_);
        for (const std::wstring& model : {laser_, mfp_}) {
            ASSERT_TRUE(MakeFolders(programs_ + L"\\" + suite_ + L"\\" + model));
            ASSERT_TRUE(WriteTextFile(programs_ + L"\\" + suite_ + L"\\" + model + L"\\Status Monitor.lnk", "x"));
            RemoveAfterTest(L"Software\\" + model);
            MakeKey(L"Software\\" + model + L"\\Printer");
            MakeKey(L"Software\\" + model + L"\\Scanner");
            // Registered only for removal, so that anything the pass may leave there under the
            // model's name is cleaned up.
            RemoveAfterTest(L"SOFTWARE\\Wow6432Node\\" + model);
            MakeKey(std::wstring(kUninstallKey) + L"\\" + model, L"DisplayName", model);
        }
        // The Fax subkey keeps the laser's model key from being deleted, and the Sub subkey keeps
        // the mfp's installed-programs entry.
        MakeKey(L"Software\\" + laser_ + L"\\Fax");                     // keeps the laser's key
        MakeKey(std::wstring(kUninstallKey) + L"\\" + mfp_ + L"\\Sub");  // keeps the mfp's entry
        MakeKey(L"Software\\" + suite_, L"Language", L"English", HKEY_CURRENT_USER);
        // An instance of the scanner and a neighbour in the control set every Wine has, and
        // one in a control set made for the test when the machine has none of that name.
        for (const wchar_t* controlSet : {L"CurrentControlSet", L"ControlSet001"}) {
            const std::wstring set = std::wstring(L"SYSTEM\\") + controlSet;
            // A control set the machine lacks is made by MakeKey below and registered so TearDown
            // removes it.
            if (!KeyExists(HKEY_LOCAL_MACHINE, set))
                RemoveAfterTest(set);
            const std::wstring instance = ImageClassKey(controlSet) + L"\\" + UniqueName(L"RcScan");
            MakeKey(instance, kIdentifyingValue, scanner_);
            MakeKey(instance + L"\\DeviceData");
            scannerInstances_.push_back(instance);
            neighbours_.push_back(ImageClassKey(controlSet) + L"\\" + UniqueName(L"RcOther"));
            MakeKey(neighbours_.back(), kIdentifyingValue, L"Another scanner");
        }
        // Lets the test check that the pass creates no ControlSet002 that was not there before.
        controlSet002Existed_ = KeyExists(HKEY_LOCAL_MACHINE, L"SYSTEM\\ControlSet002");
    }

    // Runs the pass with the wait recorded instead of slept.
    void RunPass(const SuiteModelList& models)
    {
        // Sleep is replaced so that the pass runs without the real wait. The trace is cleared so
        // that line indexes count from this run.
        OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &RecordSleep);
        g_sleeps.clear();
        g_sleepTrace = &trace_;
        trace_.Clear();
        EXPECT_TRUE(ClosesEveryKey([&] { CleanModelRegistry(models, startMenu_); }));
        g_sleepTrace = nullptr;
    }

    std::wstring suite_, laser_, mfp_, scanner_, systemSuite_, programs_;
    std::vector<std::wstring> scannerInstances_, neighbours_;
    bool controlSet002Existed_ = false;
    // CleanModelRegistry fills this buffer; the first pass test expects the common programs folder
    // in it.
    wchar_t startMenu_[1024] = {};
    TraceRecorder trace_;
};

TEST_F(ModelPass, RemovesEachModelsEntriesThenRedetectsWaitsAndPrunes)
{
    // Exactly "1" turns on the work on the scanner's control set entries.
    CopyText(ScannerFlag, L"1");

    RunPass(Models({laser_, mfp_}));

    EXPECT_FALSE(FolderExists(systemSuite_)) << "the suite's system folder and its empty parents";
    EXPECT_STREQ(programs_.c_str(), startMenu_);
    EXPECT_FALSE(FolderExists(programs_ + L"\\" + suite_)) << "the emptied Start-menu folder is pruned";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + laser_ + L"\\Fax"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + laser_ + L"\\Printer"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + mfp_));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKey) + L"\\" + laser_));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKey) + L"\\" + mfp_ + L"\\Sub"));
    for (const std::wstring& instance : scannerInstances_)
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, instance)) << Narrow(instance);
    for (const std::wstring& neighbour : neighbours_)
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, neighbour)) << Narrow(neighbour);
    EXPECT_EQ(controlSet002Existed_, KeyExists(HKEY_LOCAL_MACHINE, L"SYSTEM\\ControlSet002"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\" + suite_));

    // The wait follows the re-detection, before the folders are pruned.
    const int redetected = trace_.Find(kRedetectedLine);
    ASSERT_GE(redetected, 0);
    ASSERT_EQ(1u, g_sleeps.size());
    EXPECT_EQ(kRedetectWaitMs, g_sleeps[0].ms);
    // The wait began when the re-detection line was the last line written.
    EXPECT_EQ(static_cast<size_t>(redetected) + 1, g_sleeps[0].traceLinesBefore);
}

// The pass's order, seen in what it has done at each step: the suite's system folder first,
// then the models' keys; the pruning of the Start-menu folders after the wait that follows the
// re-detection; the user's key last. Each key of the pass is opened with its own rights.
TEST_F(ModelPass, RunsInItsOrderAndOpensEachKeyWithItsRights)
{
    CopyText(ScannerFlag, L"1");
    g_pass = WatchedPass();
    g_pass.systemFolder = systemSuite_;
    g_pass.startMenuFolder = programs_ + L"\\" + suite_;
    g_pass.userKey = L"Software\\" + suite_;
    g_pass.model = laser_;
    // All three places start as there, so each first sighting of one missing becomes a stage.
    g_pass.systemFolderThere = g_pass.startMenuFolderThere = g_pass.userKeyThere = true;
    OVERRIDE_IMPORT(opens, "advapi32.dll", RegOpenKeyExW, &OpenKeyInThePass);
    OVERRIDE_IMPORT(removeFolder, "kernel32.dll", RemoveDirectoryW, &RemoveFolderInThePass);
    g_passOpen = opens.original<OpenKeyFunction>();
    g_removeFolder = removeFolder.original<RemoveFolderFunction>();
    g_pass.active = true;

    RunPass(Models({laser_, mfp_}));

    // A last look after the pass catches the user key, which no later open, removal or wait would
    // reveal.
    LookAtThePass();
    g_pass.active = false;
    const std::vector<std::wstring> stages = {L"system folder removed", L"model's keys opened", L"wait 3000",
                                              L"Start-menu folder pruned", L"user key deleted"};
    EXPECT_EQ(stages, g_pass.stages);

    using Rights = std::vector<REGSAM>;
    // Compares the whole "HKLM\" path without regard to letter case, and keeps the rights of each
    // matching open in order.
    auto rightsOf = [](const std::wstring& path) {
        Rights rights;
        for (const auto& open : g_pass.opens) {
            if (_wcsicmp(open.first.c_str(), (L"HKLM\\" + path).c_str()) == 0)
                rights.push_back(open.second);
        }
        return rights;
    };
    const REGSAM walk = KEY_READ | KEY_WRITE;
    EXPECT_EQ(Rights{walk}, rightsOf(L"Software\\" + mfp_ + L"\\Printer"));
    EXPECT_EQ((Rights{walk, walk}), rightsOf(L"Software")) << "once for each model";
    EXPECT_EQ((Rights{walk, walk}), rightsOf(kUninstallKey));
    // Only the second model has a scanner.
    for (const wchar_t* controlSet : {L"ControlSet001", L"ControlSet002", L"CurrentControlSet"})
        EXPECT_EQ(Rights{KEY_ALL_ACCESS}, rightsOf(ImageClassKey(controlSet))) << Narrow(controlSet);
    for (const std::wstring& instance : scannerInstances_)
        EXPECT_EQ((Rights{KEY_ALL_ACCESS, KEY_READ}), rightsOf(instance)) << "matched, then walked for its subkeys";
    for (const std::wstring& neighbour : neighbours_)
        EXPECT_EQ(Rights{KEY_ALL_ACCESS}, rightsOf(neighbour));
}

// ---- the running program's folder ------------------------------------------------------------
// Where the program runs from, as GetModuleFileNameW tells it for this process's executable.
using ModuleFileNameFunction = DWORD(WINAPI*)(HMODULE, LPWSTR, DWORD);
ModuleFileNameFunction g_moduleFileName = nullptr;
// While this is empty, PlayedModuleFileName forwards every call.
std::wstring g_programPath;

std::wstring Upper(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
    return text;
}

// Plays only for a null module or this executable's own handle. It returns 0 when the capacity
// cannot hold the path and its terminator; otherwise it returns the length without the terminator.
// For example, a 40-character path needs a capacity of 41.
DWORD WINAPI PlayedModuleFileName(HMODULE module, LPWSTR path, DWORD capacity)
{
    if ((module != nullptr && module != GetModuleHandleW(nullptr)) || g_programPath.empty())
        return g_moduleFileName(module, path, capacity);
    if (g_programPath.size() + 1 > capacity)
        return 0;
    wcscpy(path, g_programPath.c_str());
    return static_cast<DWORD>(g_programPath.size());
}

// The folder that the program runs from stays with everything in it, as do the folders on the
// way to it; everything else of the suite's system folder goes, also a neighbour whose name
// begins like the kept folder's. A program outside the suite's folder keeps nothing there (the
// fixture's test executable: RemovesEachModelsEntriesThenRedetectsWaitsAndPrunes).
TEST_F(ModelPass, TheRunningProgramsOwnFolderStaysForASecondRun)
{
    // "0" leaves the control sets alone, so only the folder handling matters here.
    CopyText(ScannerFlag, L"0");
    const std::wstring pieces = systemSuite_ + L"\\Drivers\\Pieces";
    struct Case {
        const char* what;
        std::wstring programFolder;  // where Uninstall.exe runs from
        std::wstring kept;           // what must stay; every other laid-down item must go
    };
    // The second case differs only in letter case, so the kept folder must be recognized without
    // regard to case.
    const Case cases[] = {
        {"the Setup folder", pieces + L"\\Setup", pieces + L"\\Setup"},
        {"in another letter case", Upper(pieces) + L"\\SETUP", pieces + L"\\Setup"},
        {"a folder below Setup", pieces + L"\\Setup\\Bin", pieces + L"\\Setup\\Bin"},
        {"the suite's folder itself", pieces, pieces},
    };
    OVERRIDE_IMPORT(moduleFileName, "kernel32.dll", GetModuleFileNameW, &PlayedModuleFileName);
    g_moduleFileName = moduleFileName.original<ModuleFileNameFunction>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Setup2 and Setup.txt begin like Setup but are neighbours, so they must go unless the
        // kept folder is the whole pieces folder.
        const std::vector<std::wstring> files = {
            pieces + L"\\Setup\\SetupInfo.dat",       pieces + L"\\Setup\\Lang\\UninstallEnglish.dll",
            pieces + L"\\Setup\\Bin\\Uninstall.exe", pieces + L"\\Setup2\\SetupInfo.dat",
            pieces + L"\\Data\\Scan\\profile.dat",  pieces + L"\\Setup.txt",
            systemSuite_ + L"\\Drivers\\beside.dat"};
        for (const std::wstring& file : files) {
            ASSERT_TRUE(MakeFolders(file.substr(0, file.rfind(L'\\'))));
            ASSERT_TRUE(WriteTextFile(file, "x"));
        }
        // An empty folder, which stays only when the program runs from the pieces folder itself.
        ASSERT_TRUE(MakeFolders(pieces + L"\\Empty"));
        // The played path ends in Uninstall.exe inside the case's folder.
        g_programPath = c.programFolder + L"\\Uninstall.exe";

        RunPass(Models({laser_}));
        g_programPath.clear();

        for (const std::wstring& file : files) {
            // The backslash added after kept keeps "Setup2\..." from counting as inside "Setup".
            const bool inKept = file.compare(0, c.kept.size() + 1, c.kept + L"\\") == 0;
            // The suite folder's neighbour beside the pieces lies outside what the pass removes.
            const bool outside = file.compare(0, pieces.size() + 1, pieces + L"\\") != 0;
            EXPECT_EQ(inKept || outside, FileExists(file)) << Narrow(file);
        }
        // The Empty folder stays only when the whole pieces folder is kept.
        EXPECT_EQ(c.kept == pieces, FolderExists(pieces + L"\\Empty"));
        // Each case lays down its files anew, so what the previous case left is removed first.
        RemoveTree(systemSuite_);
    }
}

// Wine has no ControlSet002; Windows often does. Made for the test, it is cleaned like the
// control sets that every machine has.
TEST_F(ModelPass, TheScannersEntriesInControlSet002GoToo)
{
    CopyText(ScannerFlag, L"1");
    // Registered for removal only when missing, so a control set the machine has is never deleted.
    if (!KeyExists(HKEY_LOCAL_MACHINE, L"SYSTEM\\ControlSet002"))
        RemoveAfterTest(L"SYSTEM\\ControlSet002");
    const std::wstring instance = ImageClassKey(L"ControlSet002") + L"\\" + UniqueName(L"RcScan");
    const std::wstring neighbour = ImageClassKey(L"ControlSet002") + L"\\" + UniqueName(L"RcOther");
    MakeKey(instance, kIdentifyingValue, scanner_);
    MakeKey(instance + L"\\DeviceData");
    MakeKey(neighbour, kIdentifyingValue, L"Another scanner");

    RunPass(Models({mfp_}));

    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, instance));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, neighbour));
}

TEST_F(ModelPass, WithoutTheScannerFlagNoControlSetIsTouched)
{
    // "0", "1 " with a trailing space, and the empty string all count as off. The model's keys
    // must still go, and the re-detection must still run.
    for (const wchar_t* flag : {L"0", L"1 ", L""}) {
        CopyText(ScannerFlag, flag);

        RunPass(Models({mfp_}));

        for (const std::wstring& instance : scannerInstances_)
            EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, instance + L"\\DeviceData")) << Narrow(flag);
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + mfp_)) << Narrow(flag);
        EXPECT_TRUE(trace_.Contains(kRedetectedLine)) << Narrow(flag);
    }
}

TEST_F(ModelPass, AModelNameWithABackslashReachesNoKeyBelowAnother)
{
    CopyText(ScannerFlag, L"1");
    // Holds a backslash, so a path built from it would reach a key below the mfp's own key; both
    // such keys must stay.
    const std::wstring nested = mfp_ + L"\\Nested";
    MakeKey(std::wstring(kUninstallKey) + L"\\" + nested);
    MakeKey(L"Software\\" + nested);

    RunPass(Models({nested}));

    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKey) + L"\\" + nested));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + nested));
}

TEST_F(ModelPass, TheWaitAfterRedetectionLastsThreeSecondsAlsoWithoutModels)
{
    CopyText(ScannerFlag, L"1");
    // No Sleep override here, so the real wait is measured.
    const ULONGLONG start = GetTickCount64();

    // Called directly with no models, so only the steps that do not depend on models run.
    CleanModelRegistry(Models({}), startMenu_);

    const ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_GE(elapsed, kRedetectWaitMs - 20);  // the tick count moves in steps of up to 16 ms
    EXPECT_LT(elapsed, kRedetectWaitMs + 2000);
    EXPECT_TRUE(trace_.Contains(kRedetectedLine));
    EXPECT_FALSE(FolderExists(systemSuite_));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\" + suite_));
    // The Printer key stays because no model was given.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + mfp_ + L"\\Printer")) << "no model, no model key";
    for (const std::wstring& instance : scannerInstances_)
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, instance)) << Narrow(instance);
}

}  // namespace
