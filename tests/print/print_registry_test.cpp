// Print registry keys and suite keys on the prefix's registry: the suite's keys (with subkeys
// and values) and neighbours that must stay are made under names unique to this process, the
// operation runs, and what remains is looked at. Overrides play only refused deletes and opens.
#include "print/print_registry.h"
#include "setup_writer.h"
#include "import_override.h"
#include "open_keys.h"
#include "platform_state.h"
#include "setup/setup_description.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// The x64 version-3 drivers key under HKLM. The driver tests create their keys directly below it
// and expect the key itself to survive the cleanup. With the separator that follows it in paths,
// it is 82 characters long.
const wchar_t kDriverKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The subkey name that RefuseProtectedKey refuses to delete. A test uses it as the last name at
// two different depths.
const wchar_t kProtectedName[] = L"Protected";

// Lowercases each character with towlower. It is used to build names that differ from a model only
// in case; the tests expect those keys to be kept.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Replaces every occurrence of token. Each new search starts just past the inserted value, so a
// value that contains the token is not expanded again. For example, Replace(L"\\%K\\%K", L"%K",
// L"ab") gives L"\\ab\\ab".
std::wstring Replace(std::wstring text, const std::wstring& token, const std::wstring& value)
{
    for (size_t at = text.find(token); at != std::wstring::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

// A model name unique to this test that no other unique name contains ("A1_1" is in "A11_12").
std::wstring UniqueModel(const wchar_t* stem)
{
    // The brackets close both ends of the name. A key name therefore only contains the model when
    // it holds the whole bracketed name.
    return L"[" + UniqueName(stem) + L"]";
}

// Each model starts zeroed before at most 255 characters of the name are copied in. The characters
// after a shorter name stay zero.
SuiteModelList Models(const std::vector<std::wstring>& names)
{
    SuiteModelList models;
    for (const std::wstring& name : names) {
        SuiteModel model = {};
        wcsncpy(model.name, name.c_str(), 255);
        models.push_back(model);
    }
    return models;
}

// CreateFolder with one Dir per piece and, when given, the monitorkey text.
std::string FolderXml(const std::vector<std::wstring>& pieces, const wchar_t* monitorKey = nullptr)
{
    // For example, FolderXml({L"\\A", L"\\B"}, L"K") gives
    // <CreateFolder><Folder><Dir>\A</Dir><Dir>\B</Dir></Folder><monitorkey>K</monitorkey></CreateFolder>.
    // An empty monitorKey still writes an empty element, while nullptr leaves the element out; one
    // test relies on that difference.
    std::string xml = "<CreateFolder><Folder>";
    for (const std::wstring& piece : pieces)
        xml += "<Dir>" + Narrow(piece) + "</Dir>";
    xml += "</Folder>";
    if (monitorKey)
        xml += "<monitorkey>" + Narrow(monitorKey) + "</monitorkey>";
    return xml + "</CreateFolder>";
}

// Records every key and Run value a test makes, together with the view it was made in, so that
// TearDown can remove them from the live registry.
class PrintRegistry : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Each recorded tree is removed in its own view, then the Run values are removed. Finally
        // the setup description is unloaded, so the next test starts with none loaded.
        for (const MadeKey& key : keys_)
            DeleteKeyTree(key.root, key.path, key.view);
        for (const std::wstring& name : runValues_)
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, name.c_str());
        UnloadSetupDescription();
    }

    // Makes root\path with a value, and below it each of `subkeys` (relative paths) with a
    // value; the tree is removed after the test.
    void MakeKey(HKEY root, const std::wstring& path, const std::vector<std::wstring>& subkeys = {}, REGSAM view = 0)
    {
        // The key is recorded before it is created, so a failed creation is still cleaned up.
        // ASSERT_TRUE inside this void helper only returns from the helper, not from the test.
        keys_.push_back({root, path, view});
        // The key's Name value holds its own path. The tests check that value to tell a surviving
        // key from one that was emptied or created again.
        ASSERT_TRUE(CreateKeyWithValue(root, path, L"Name", path, view)) << Narrow(path);
        for (const std::wstring& subkey : subkeys)
            ASSERT_TRUE(CreateKeyWithValue(root, path + L"\\" + subkey, L"Data", subkey, view)) << Narrow(subkey);
    }

    // A key made by the code under test or as a parent: removed after the test if it is left.
    void RemoveAfterTest(HKEY root, const std::wstring& path, REGSAM view = 0) { keys_.push_back({root, path, view}); }

    void MakeRunValue(const std::wstring& name)
    {
        // The value is recorded first so that it is removed from HKLM's Run key even if the
        // creation assertion fails.
        runValues_.push_back(name);
        ASSERT_TRUE(CreateKeyWithValue(HKEY_LOCAL_MACHINE, kRunKey, name.c_str(), L"C:\\PrRegNowhere\\monitor.exe"));
    }

private:
    // A view of 0 opens the default view. KEY_WOW64_32KEY or KEY_WOW64_64KEY pick the redirected
    // 32-bit or 64-bit tree, and the same path in the two views names two different keys.
    struct MadeKey {
        HKEY root;
        std::wstring path;
        REGSAM view;
    };
    std::vector<MadeKey> keys_;
    std::vector<std::wstring> runValues_;
};

// ---- the spooler's keys --------------------------------------------------------------------

TEST_F(PrintRegistry, DriverKeysContainingAModelNameAreDeletedUnlessTheyHaveSubkeys)
{
    const std::wstring laser = UniqueModel(L"PrRegDrvLaser");
    const std::wstring mfp = UniqueModel(L"PrRegDrvMfp");
    const std::wstring fax = UniqueModel(L"PrRegDrvFax");
    const std::wstring d = std::wstring(kDriverKey) + L"\\";
    // The model stands in the middle of the key name and must still match.
    const std::wstring surrounded = d + L"Vellix " + laser + L" Series";
    const std::wstring exact = d + laser;
    const std::wstring exactFax = d + laser + L" Fax";  // enumerated right after the model's key
    // This key has a subkey, so it must stay. The walk has to pass it and still reach
    // afterBlocked.
    const std::wstring blocked = d + mfp + L" 1";  // enumerated before the next one
    const std::wstring afterBlocked = d + mfp + L" 2";
    // The model appears here in lowercase. This key is expected to stay, so the match is
    // case-sensitive.
    const std::wstring otherCase = d + Lower(fax) + L" Series";
    const std::wstring neighbour = d + UniqueName(L"PrRegDrvOther");
    MakeKey(HKEY_LOCAL_MACHINE, surrounded);
    MakeKey(HKEY_LOCAL_MACHINE, exact);
    MakeKey(HKEY_LOCAL_MACHINE, exactFax);
    MakeKey(HKEY_LOCAL_MACHINE, blocked, {L"Dependent Files"});
    MakeKey(HKEY_LOCAL_MACHINE, afterBlocked);
    MakeKey(HKEY_LOCAL_MACHINE, otherCase);
    MakeKey(HKEY_LOCAL_MACHINE, neighbour);
    // The empty model comes first: it must match nothing, not every key.
    const SuiteModelList models = Models({L"", laser, mfp, fax});

    // The second run goes over already cleaned keys. It must give the same outcome and still close
    // every key it opens.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(ClosesEveryKey([&] { CleanPrintDriverRegistry(models); }));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, surrounded));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, exact));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, exactFax)) << "the walk did not start again after a delete";
        // Checking the subkey rather than the key shows that the blocked key kept its contents and
        // was not partly removed.
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, blocked + L"\\Dependent Files"));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, afterBlocked));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, otherCase));
        EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, neighbour, L"Name"));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kDriverKey));
    }
}

TEST_F(PrintRegistry, DriverKeyWhosePathDoesNotFitIsPassedOverWithATraceLine)
{
    // The model stands at the end of a long driver name; the path cut to 259 characters would
    // name the neighbour, whose name is the long name's beginning.
    const std::wstring model = UniqueModel(L"PrRegDrvLong");
    const std::wstring d = std::wstring(kDriverKey) + L"\\";
    // d is 82 characters, so fitting is 177. The long key's path is then 82 + 177 + 1 + the
    // model's length, which is more than 259. Cut to 259 characters, it would be d followed by 177
    // x's, which is exactly the neighbour's path.
    const size_t fitting = 259 - d.size();
    const std::wstring longName = std::wstring(fitting, L'x') + L" " + model;
    // A registry key name may hold at most 255 characters. The long name is 178 characters plus
    // the model.
    ASSERT_LE(longName.size(), 255u);
    const std::wstring neighbour = longName.substr(0, fitting);
    MakeKey(HKEY_LOCAL_MACHINE, d + longName);
    MakeKey(HKEY_LOCAL_MACHINE, d + neighbour);
    // Here the model comes first and the path fits. Deleting this key shows that the walk goes on
    // after passing over the long key.
    const std::wstring fitsName = model + L" Series";
    MakeKey(HKEY_LOCAL_MACHINE, d + fitsName);
    TraceRecorder trace;

    EXPECT_TRUE(ClosesEveryKey([&] { CleanPrintDriverRegistry(Models({model})); }));

    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, d + longName, L"Name"));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, d + neighbour, L"Name"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, d + fitsName));
    // The trace holds exactly two lines: the message and the key name, with no path in front of
    // it.
    EXPECT_EQ((std::vector<std::wstring>{L"Registry key path too long, key passed over:", longName}), trace.Lines());
}

// Gives each test a scratch key under HKLM\Software with a Printers child. CleanPrintersRegistry
// is pointed at that child instead of the system's printers key. Both keys are recorded by
// MakeKey, so TearDown removes the whole scratch tree.
class PrintersKey : public PrintRegistry {
protected:
    void SetUp() override
    {
        scratch_ = L"Software\\" + UniqueName(L"PrRegTest");
        printers_ = scratch_ + L"\\Printers";
        MakeKey(HKEY_LOCAL_MACHINE, scratch_);
        MakeKey(HKEY_LOCAL_MACHINE, printers_);
    }
    std::wstring Printer(const std::wstring& name) const { return printers_ + L"\\" + name; }

    std::wstring scratch_;
    std::wstring printers_;
};

TEST_F(PrintersKey, PrinterKeysContainingAModelNameAreDeletedWithTheirWholeSubtree)
{
    const std::wstring model = UniqueModel(L"PrRegModel");
    MakeKey(HKEY_LOCAL_MACHINE, Printer(model + L" A"),
            {L"PrinterDriverData", L"DsSpooler\\Deep\\Deeper", L"DsSpooler\\Deep\\Second", L"CopyFiles\\BIDI"});
    MakeKey(HKEY_LOCAL_MACHINE, Printer(model + L" B"), {L"PrinterDriverData"});
    MakeKey(HKEY_LOCAL_MACHINE, Printer(model + L" B Fax"), {L"PrinterDriverData"});  // right after B
    // The model appears only in lowercase, after another word; this printer must be kept.
    MakeKey(HKEY_LOCAL_MACHINE, Printer(L"Office " + Lower(model)), {L"PrinterDriverData"});
    // A printer without the model keeps even its deepest subkey and that subkey's Data value.
    MakeKey(HKEY_LOCAL_MACHINE, Printer(L"Other printer"), {L"PrinterDriverData\\Sub"});
    // Beside the printers key: never reached although it matches.
    MakeKey(HKEY_LOCAL_MACHINE, scratch_ + L"\\" + model, {L"Sub"});

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(ClosesEveryKey([&] { CleanPrintersRegistry(HKEY_LOCAL_MACHINE, printers_.c_str(), Models({model})); }));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Printer(model + L" A")));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Printer(model + L" B")));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Printer(model + L" B Fax")))
            << "the walk did not start again after a delete";
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Printer(L"Office " + Lower(model)) + L"\\PrinterDriverData"));
        EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, Printer(L"Other printer") + L"\\PrinterDriverData\\Sub", L"Data"));
        // The Printers key keeps its own Name value. Only its child keys are candidates for
        // deletion.
        EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, printers_, L"Name"));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, scratch_ + L"\\" + model + L"\\Sub"));
    }
}

TEST_F(PrintersKey, SubtreeDeletionEmptiesTheKeyAndKeepsIt)
{
    const std::wstring printer = Printer(UniqueName(L"PrRegSubtree"));
    // The paths create a branching tree of four levels below the printer.
    MakeKey(HKEY_LOCAL_MACHINE, printer, {L"A\\B\\C\\D", L"A\\B2", L"E"});
    // The sibling's name begins with the printer's path. Deletion must not reach it through a
    // prefix match.
    MakeKey(HKEY_LOCAL_MACHINE, printer + L" sibling", {L"A"});

    // Only a path is passed; the test makes and checks the keys under HKLM.
    DeleteRegistrySubtree(printer.c_str());

    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, printer, L"Name"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, printer + L"\\A"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, printer + L"\\E"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, printer + L" sibling\\A"));
}

// A key that refuses deletion, wherever it lies.
using DeleteKeyFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR);
// Holds the real RegDeleteKeyW taken from the override. It is set before the code under test runs,
// and RefuseProtectedKey forwards every other name to it.
DeleteKeyFunction g_deleteKey = nullptr;

LSTATUS WINAPI RefuseProtectedKey(HKEY key, LPCWSTR name)
{
    // The name must equal Protected exactly. A path such as Deep\Protected would not be refused.
    if (name && wcscmp(name, kProtectedName) == 0)
        return ERROR_ACCESS_DENIED;
    return g_deleteKey(key, name);
}

TEST_F(PrintersKey, AKeyThatCannotBeDeletedStaysAndTheWalkGoesOnAndEnds)
{
    const std::wstring model = UniqueModel(L"PrRegRefused");
    const std::wstring first = Printer(model + L" A");
    const std::wstring second = Printer(model + L" B");
    MakeKey(HKEY_LOCAL_MACHINE, first,
            {std::wstring(L"Deep\\") + kProtectedName, L"Deep\\Other", L"Later\\Below", kProtectedName});
    MakeKey(HKEY_LOCAL_MACHINE, second, {L"PrinterDriverData"});
    {
        // The override lasts only to the end of this block. The checks below use the real registry
        // calls.
        OVERRIDE_IMPORT(refuse, "advapi32.dll", RegDeleteKeyW, &RefuseProtectedKey);
        g_deleteKey = refuse.original<DeleteKeyFunction>();
        CleanPrintersRegistry(HKEY_LOCAL_MACHINE, printers_.c_str(), Models({model}));
    }
    // Both refused keys stay, while their siblings and the later subkeys are gone. The second
    // printer shows that the walk ended normally and moved on.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, first + L"\\Deep\\" + kProtectedName));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, first + L"\\" + kProtectedName));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, first + L"\\Deep\\Other"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, first + L"\\Later"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, second));
}

TEST_F(PrintersKey, PathsThatDoNotFitInTheirBufferAreNeverCut)
{
    // The model stands at the end of a long printer name; the printer path cut to 259
    // characters would name the neighbour, whose name is the long name's beginning.
    const std::wstring model = UniqueModel(L"PrRegLong");
    // The printer path is printers_ + "\\" + name. With this fitting, the long printer's path is
    // 260 characters plus the model's length, and cutting it to 259 gives printers_ + "\\" + the
    // x's, which is the neighbour.
    const size_t fitting = 259 - printers_.size() - 1;
    const std::wstring longName = std::wstring(fitting, L'x') + L" " + model;
    ASSERT_LE(longName.size(), 255u);
    const std::wstring neighbour = longName.substr(0, fitting);
    MakeKey(HKEY_LOCAL_MACHINE, Printer(longName));
    MakeKey(HKEY_LOCAL_MACHINE, Printer(neighbour), {L"PrinterDriverData\\Sub"});
    // A printer path of 258 characters: the path of its subkey, cut, would be the printer's own.
    const std::wstring deepName = std::wstring(fitting - 1 - model.size(), L'z') + model;
    MakeKey(HKEY_LOCAL_MACHINE, Printer(deepName), {L"Sub"});

    CleanPrintersRegistry(HKEY_LOCAL_MACHINE, printers_.c_str(), Models({model}));

    // Unlike the driver walk, the printer walk still deletes a printer whose path is too long. It
    // must not cut that path into the neighbour's name.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Printer(longName)));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, Printer(neighbour) + L"\\PrinterDriverData\\Sub", L"Data"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Printer(deepName) + L"\\Sub"));
}

// ---- the suite's own keys and value --------------------------------------------------------

TEST_F(PrintRegistry, SuiteUserKeyIsDeletedWhenThePieceNamesAKeyWithoutSubkeys)
{
    // %K: the suite's key under HKCU\Software, made for every case, with an Inner subkey when
    // withSubkey is set.
    struct Case {
        // These fields are the expected code from DeleteSuiteUserKey, whether the suite key
        // remains, and whether Inner remains. Inner is only checked when withSubkey is set.
        const char* label;
        std::vector<std::wstring> pieces;
        bool withSubkey;
        int result;
        bool keyRemains;
        bool innerRemains;
    } const cases[] = {
        {"piece with its backslash", {L"\\%K", L"\\Second"}, false, 0, false, false},
        {"piece without backslash", {L"%K"}, false, 0, false, false},
        {"doubled and trailing backslashes", {L"\\\\%K\\"}, false, 0, false, false},
        {"key with a subkey", {L"\\%K"}, true, 0, true, true},
        {"piece naming a key two levels down", {L"\\%K\\Inner"}, true, 0, true, false},
        {"no piece", {}, false, 3, true, false},
        {"empty piece", {L"", L"\\%K"}, false, 3, true, false},
        {"backslash only", {L"\\"}, false, 3, true, false},
        {"blanks only", {L"\\  "}, false, 3, true, false},
        {"piece climbing", {L"\\%K\\Inner\\.."}, true, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a fresh name, because earlier cases may have deleted their key.
        const std::wstring name = UniqueName(L"PrRegUser");
        const std::wstring key = L"Software\\" + name;
        MakeKey(HKEY_CURRENT_USER, key, c.withSubkey ? std::vector<std::wstring>{L"Inner"} : std::vector<std::wstring>{});
        // The neighbour's name begins with the suite key's name. It must survive every case, so
        // deletion never matches by prefix.
        MakeKey(HKEY_CURRENT_USER, key + L"x");
        std::vector<std::wstring> pieces;
        for (const std::wstring& piece : c.pieces)
            pieces.push_back(Replace(piece, L"%K", name));
        ASSERT_TRUE(LoadSetupDescriptionWith(FolderXml(pieces)));

        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            // Starting at -1 keeps an unset code from passing as any expected value.
            int result = -1;
            EXPECT_TRUE(ClosesEveryKey([&] { result = DeleteSuiteUserKey().code; }));
            EXPECT_EQ(c.result, result);
            EXPECT_EQ(c.keyRemains, KeyExists(HKEY_CURRENT_USER, key));
            if (c.withSubkey) {
                EXPECT_EQ(c.innerRemains, KeyExists(HKEY_CURRENT_USER, key + L"\\Inner"));
            }
            EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, key + L"x"));
            // Even pieces that reduce to a backslash or to blanks must never reach HKCU\Software
            // itself.
            EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software"));
        }
    }
}

TEST_F(PrintRegistry, WithoutAMonitorKeyTextNoRunValueIsDeleted)
{
    // An empty name would be the Run key's default value.
    const bool hadDefault = ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"");
    // A default value is only created when none exists. The recorded one is removed after the
    // test, and an existing default is left untouched.
    if (!hadDefault)
        MakeRunValue(L"");
    const std::wstring other = UniqueName(L"PrRegOtherRun");
    MakeRunValue(other);
    const struct {
        const char* label;
        std::string body;
    } cases[] = {
        {"empty element", FolderXml({L"\\Vellix"}, L"")},
        {"no element", FolderXml({L"\\Vellix"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(LoadSetupDescriptionWith(c.body));
        // Both the default value and the unrelated value must remain, whether the monitorkey
        // element is empty or missing.
        EXPECT_EQ(3, DeleteMonitorAutostart().code);
        EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L""));
        EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, other.c_str()));
    }
}

TEST_F(PrintRegistry, TheSecondPieceKeyIsDeletedBelowTheFirstInThe32BitView)
{
    const std::wstring first = UniqueName(L"PrRegWow");
    const std::wstring second = L"PrintScanSuite";
    const std::wstring suite = L"SOFTWARE\\" + first;
    MakeKey(HKEY_LOCAL_MACHINE, suite, {second, L"Other"}, KEY_WOW64_32KEY);
    // The same path is recorded once for each view, so TearDown removes both trees. Its survival
    // shows that the deletion keeps to the 32-bit view.
    MakeKey(HKEY_LOCAL_MACHINE, suite, {second}, KEY_WOW64_64KEY);  // the same names, 64-bit view
    // The third piece is given but plays no part: only the second piece's key below the first is
    // expected to go.
    ASSERT_TRUE(LoadSetupDescriptionWith(FolderXml({L"\\" + first, L"\\" + second, L"\\Third"})));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        int result = -1;
        EXPECT_TRUE(ClosesEveryKey([&] { result = DeleteWow64SuiteKeys(kWow64SoftwareKeyPath).code; }));
        EXPECT_EQ(0, result);
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, suite + L"\\" + second, KEY_WOW64_32KEY));
        // The sibling Other and the suite key's own value stay. Only the one named subkey is
        // deleted.
        EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, suite + L"\\Other", L"Data", KEY_WOW64_32KEY));
        EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, suite, L"Name", KEY_WOW64_32KEY));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, suite + L"\\" + second, KEY_WOW64_64KEY));
    }
}

TEST_F(PrintRegistry, PiecesThatNameNoSingleKeyDeleteNothingInThe32BitView)
{
    // %F and %S: names unique to the case. %C: the first 106 characters of %L, the most that
    // fits after "SOFTWARE\Wow6432Node\" in the 128-character path.
    struct Case {
        const char* label;
        std::vector<std::wstring> pieces;
        std::vector<std::wstring> keys;  // below SOFTWARE in the 32-bit view; all must stay
        int result;
    } const cases[] = {
        {"no piece", {}, {L"%F\\%S"}, 3},
        {"one piece", {L"\\%F"}, {L"%F\\%S"}, 3},
        {"empty first piece", {L"", L"\\%S"}, {L"%S"}, 3},
        {"backslash as first piece", {L"\\", L"\\%S"}, {L"%S"}, 3},
        {"empty second piece", {L"\\%F", L""}, {L"%F"}, 3},
        {"backslash as second piece", {L"\\%F", L"\\"}, {L"%F"}, 3},
        {"second piece climbing", {L"\\%F", L"\\.."}, {L"%F"}, 3},
        {"first piece climbing", {L"\\%F\\..", L"\\%S"}, {L"%S"}, 3},
        {"first key absent", {L"\\%F", L"\\%S"}, {L"%S"}, 3},
        {"first piece too long for the path", {L"\\%L", L"\\%S"}, {L"%C\\%S"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring f = UniqueName(L"PrRegWowF");
        const std::wstring s = UniqueName(L"PrRegWowS");
        // l is f padded with y to 120 characters. "SOFTWARE\Wow6432Node\" is 21 characters, and 21
        // + 106 = 127, which with a terminating null fills 128.
        const std::wstring l = f + std::wstring(120 - f.size(), L'y');
        auto expand = [&](std::wstring text) {
            text = Replace(text, L"%F", f);
            text = Replace(text, L"%S", s);
            text = Replace(text, L"%L", l);
            return Replace(text, L"%C", l.substr(0, 106));
        };
        // MakeKey records only the deepest path, such as %F\%S. The top keys of every case are
        // therefore recorded as well, so TearDown also removes their parents.
        for (const std::wstring& top : {f, s, l.substr(0, 106)})
            RemoveAfterTest(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + top, KEY_WOW64_32KEY);
        std::vector<std::wstring> keys;
        for (const std::wstring& key : c.keys) {
            keys.push_back(L"SOFTWARE\\" + expand(key));
            MakeKey(HKEY_LOCAL_MACHINE, keys.back(), {}, KEY_WOW64_32KEY);
        }
        std::vector<std::wstring> pieces;
        for (const std::wstring& piece : c.pieces)
            pieces.push_back(expand(piece));
        ASSERT_TRUE(LoadSetupDescriptionWith(FolderXml(pieces)));

        int result = -1;
        EXPECT_TRUE(ClosesEveryKey([&] { result = DeleteWow64SuiteKeys(kWow64SoftwareKeyPath).code; }));
        EXPECT_EQ(c.result, result);
        for (const std::wstring& key : keys)
            EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, key, L"Name", KEY_WOW64_32KEY)) << Narrow(key);
        // The Wow6432Node software key is checked in the default view and must survive every case.
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kWow64SoftwareKeyPath));
    }
}

TEST_F(PrintRegistry, PiecesHoldingFurtherBackslashesNameKeysFurtherDownInThe32BitView)
{
    const std::wstring first = UniqueName(L"PrRegWowDeep");
    const std::wstring suite = L"SOFTWARE\\" + first + L"\\Vendor";
    // The suite path is two levels below SOFTWARE, so its top key is recorded separately for
    // removal.
    RemoveAfterTest(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + first, KEY_WOW64_32KEY);
    MakeKey(HKEY_LOCAL_MACHINE, suite, {L"Suite\\Deep", L"Other"}, KEY_WOW64_32KEY);
    ASSERT_TRUE(LoadSetupDescriptionWith(FolderXml({L"\\" + first + L"\\Vendor", L"\\Suite\\Deep"})));

    int result = -1;
    EXPECT_TRUE(ClosesEveryKey([&] { result = DeleteWow64SuiteKeys(kWow64SoftwareKeyPath).code; }));
    EXPECT_EQ(0, result);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, suite + L"\\Suite\\Deep", KEY_WOW64_32KEY));
    // Only the last key named by the second piece goes; Suite, which lies between it and the suite
    // key, stays.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, suite + L"\\Suite", KEY_WOW64_32KEY));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, suite + L"\\Other", L"Data", KEY_WOW64_32KEY));
}

// The suite's key opens once and then no more, as if it had gone meanwhile.
using OpenKeyFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
// Holds the real RegOpenKeyExW, set from the override before the call under test.
OpenKeyFunction g_openKey = nullptr;
std::wstring g_vanishingKey;
int g_vanishingOpens = 0;

LSTATUS WINAPI OpenVanishingKeyOnce(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key)
{
    // The path is compared as an exact, case-sensitive string. The first open of that path passes,
    // and every later open returns ERROR_FILE_NOT_FOUND.
    if (path && g_vanishingKey == path && ++g_vanishingOpens > 1)
        return ERROR_FILE_NOT_FOUND;
    return g_openKey(root, path, options, access, key);
}

TEST_F(PrintRegistry, AFirstPieceKeyThatNoLongerOpensIsDeletedFromThe32BitView)
{
    const std::wstring first = UniqueName(L"PrRegWowGone");
    const std::wstring second = L"PrintScanSuite";
    const std::wstring neighbour = UniqueName(L"PrRegWowStay");
    MakeKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + first, {second}, KEY_WOW64_32KEY);
    MakeKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + neighbour, {}, KEY_WOW64_32KEY);
    ASSERT_TRUE(LoadSetupDescriptionWith(FolderXml({L"\\" + first, L"\\" + second})));
    g_vanishingKey = std::wstring(kWow64SoftwareKeyPath) + L"\\" + first;
    // The globals persist for the whole process, so the counter is reset before each use.
    g_vanishingOpens = 0;
    int result = -1;
    {
        OVERRIDE_IMPORT(open, "advapi32.dll", RegOpenKeyExW, &OpenVanishingKeyOnce);
        g_openKey = open.original<OpenKeyFunction>();
        result = DeleteWow64SuiteKeys(kWow64SoftwareKeyPath).code;
    }
    EXPECT_EQ(0, result);
    // Exactly two opens of the suite key happen: one that succeeded and one that was refused.
    // After the refusal the key is still deleted and code 0 is returned.
    EXPECT_EQ(2, g_vanishingOpens);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + first, KEY_WOW64_32KEY));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + neighbour, KEY_WOW64_32KEY));
}

TEST_F(PrintRegistry, WithoutTheSetupDescriptionTheSuiteKeysAreLeftAlone)
{
    const std::wstring first = UniqueName(L"PrRegNoSetup");
    MakeKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + first, {L"Second"}, KEY_WOW64_32KEY);
    // The fixture never loads a description. The explicit unload, checked by the assertion below,
    // makes the test independent of any state left in the process.
    UnloadSetupDescription();
    ASSERT_FALSE(IsSetupDescriptionLoaded());

    EXPECT_EQ(3, DeleteSuiteUserKey().code);
    EXPECT_EQ(3, DeleteMonitorAutostart().code);
    // All three operations return 3 without a description. The 32-bit suite key and its subkey are
    // left in place.
    EXPECT_EQ(3, DeleteWow64SuiteKeys(kWow64SoftwareKeyPath).code);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + first + L"\\Second", KEY_WOW64_32KEY));
}

}  // namespace
