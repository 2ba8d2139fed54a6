// The five queries over a loaded setup description: what each one selects, in which
// order, what it writes when nothing matches, and that long values are cut, never overrun.
#include "platform_state.h"
#include "setup_file.h"
#include "trace_recorder.h"

#include <cwchar>
#include <string>

namespace {

// Setup description loaded before every QueryTest case, and each odd spot in it feeds a case
// below. The third Model_Info has no type attribute, and the first FaxModel carries two
// attributes. STOPPROCESS mixes element names, pushexe holds an ampersand and angle brackets
// inside CDATA, both Flag elements share one ID, and the second Program sourcefile has dst and
// alias with the same value.
const char kSuite[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <PRODUCT>
    <Title>Vellix Print &amp; Scan Suite</Title>
    <ScannerFlag>1</ScannerFlag>
  </PRODUCT>
  <MODEL>
    <Model_Info type="GDI">Vellix LX-2100 Series</Model_Info>
    <Model_Info type="PCL">Vellix MF-3300 Series</Model_Info>
    <Model_Info>Vellix MF-3300 Series XPS</Model_Info>
  </MODEL>
  <FaxName>
    <FaxModel model="Vellix MF-3300 Series" alias="Vellix MF-3300 Series XPS">Vellix MF-3300 Fax</FaxModel>
    <FaxModel model="Vellix MF-4400 Series">Vellix MF-4400 Fax</FaxModel>
  </FaxName>
  <STOPPROCESS>
    <files>VxStatusMonitor.exe</files>
    <service>VxHelperSvc.exe</service>
    <files>VxScanPush.exe</files>
  </STOPPROCESS>
  <CreateFolder>
    <Folder>
      <Dir>\Vellix</Dir>
      <Dir>\Print Scan Suite</Dir>
    </Folder>
    <pushexe><![CDATA[C:\Program Files\Vellix\Scan & Push <x64>\VxScanPush.exe]]></pushexe>
  </CreateFolder>
  <INF>
    <Infinpackage>vxlx2100.inf</Infinpackage>
    <Infinpackage type="FAX">vxmf3300fax.inf</Infinpackage>
  </INF>
  <DEVICEFLAG>
    <Flag ID="Vellix MF-3300 Series">USBPRINT\VELLIXMF-3300</Flag>
    <Flag ID="Vellix MF-3300 Series">WSDPRINT\VELLIXMF-3300</Flag>
  </DEVICEFLAG>
  <TwainFile>
    <DstName ID="32">\Windows\twain_32\Vellix\</DstName>
    <DstName ID="64">\Windows\twain_64\Vellix\</DstName>
    <sourcefile>Files\VxScan.ds</sourcefile>
  </TwainFile>
  <Program>
    <Dst>
      <x64 ID="APP">\Vellix\Print Scan Suite</x64>
      <x64 ID="COMMON">\Common Files\Vellix</x64>
    </Dst>
    <sourcefile dst="APP">Bin\VxStatusMonitor.exe</sourcefile>
    <sourcefile dst="COMMON" alias="COMMON">VxShared.dll</sourcefile>
    <sourcefile dst="APP">Bin\VxScanPush.exe</sourcefile>
  </Program>
</SERTUP_INFO>
)";

// Records expected for Model_Info read with the "type" attribute, in document order; the third has
// an empty attribute because that element has none. The node-list and sibling-list tests share it
// because both queries give the same three records for this path.
const std::vector<Record> kModelsWithType = {
    {L"GDI", L"Vellix LX-2100 Series"}, {L"PCL", L"Vellix MF-3300 Series"}, {L"", L"Vellix MF-3300 Series XPS"}};

class QueryTest : public SetupFileTest {
protected:
    // ASSERT_TRUE in SetUp stops the test when the description fails to load, so no case runs its
    // queries against nothing loaded; that case is tested separately at the end.
    void SetUp() override { ASSERT_TRUE(LoadSetupText(kSuite)); }
};

// QueryNodeText writes the text of the first selected node and, in every case here, reports true
// even when nothing is selected, writing an empty string instead. A relative path resolves from
// the document and CDATA comes back unescaped. An element whose children are all elements, an
// attribute, an invalid path and an expression yielding a number all end in an empty result.
TEST_F(QueryTest, NodeTextTakesTheFirstMatchAndIsEmptyWithoutOne)
{
    const struct {
        const wchar_t* xpath;
        const wchar_t* expected;
    } cases[] = {
        {L"/SERTUP_INFO/PRODUCT/Title", L"Vellix Print & Scan Suite"},
        {L"SERTUP_INFO/PRODUCT/Title", L"Vellix Print & Scan Suite"},
        {L"/SERTUP_INFO/MODEL/Model_Info", L"Vellix LX-2100 Series"},
        {L"/SERTUP_INFO/MODEL/Model_Info[last()]", L"Vellix MF-3300 Series XPS"},
        {L"//Model_Info/text()", L"Vellix LX-2100 Series"},  // the text node itself
        {L"/SERTUP_INFO/CreateFolder/pushexe", L"C:\\Program Files\\Vellix\\Scan & Push <x64>\\VxScanPush.exe"},
        {L"/SERTUP_INFO/CreateFolder/Folder", L""},          // only element children
        {L"/SERTUP_INFO/MODEL/Model_Info/@type", L""},       // an attribute is no node
        {L"/SERTUP_INFO/PRODUCT/Version", L""},
        {L"/SERTUP_INFO/[", L""},                           // not XPath
        {L"count(//Model_Info)", L""},                      // not a node set
        {L"/SERTUP_INFO/\x4E2D\x6587", L""},                // no narrow form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "xpath " << Narrow(c.xpath));
        // Filled with "stale" first, so an expected empty string proves the query overwrote the
        // buffer rather than leaving it alone.
        wchar_t text[1024] = L"stale";
        EXPECT_TRUE(QueryNodeText(c.xpath, text));
        EXPECT_STREQ(c.expected, text);
    }
}

// QueryTextByAttrValue picks the first node under the path with any attribute equal to the value,
// whole string and case included, and writes its text. With no match, an empty value or an invalid
// path it returns false and leaves the buffer as it was. The Flag case shows that document order
// decides between two nodes with the same ID.
TEST_F(QueryTest, TextByAttrValueMatchesAnyAttributeExactlyAndOtherwiseTouchesNothing)
{
    const wchar_t kFax[] = L"/SERTUP_INFO/FaxName/FaxModel";
    const struct {
        const wchar_t* xpath;
        const wchar_t* value;
        const wchar_t* expected;  // null: no match
    } cases[] = {
        {kFax, L"Vellix MF-3300 Series", L"Vellix MF-3300 Fax"},
        {kFax, L"Vellix MF-3300 Series XPS", L"Vellix MF-3300 Fax"},  // the second attribute
        {kFax, L"Vellix MF-4400 Series", L"Vellix MF-4400 Fax"},
        {L"/SERTUP_INFO/INF/Infinpackage", L"FAX", L"vxmf3300fax.inf"},
        {L"/SERTUP_INFO/DEVICEFLAG/Flag", L"Vellix MF-3300 Series", L"USBPRINT\\VELLIXMF-3300"},  // first in order
        {kFax, L"Vellix LX-2100 Series", nullptr},
        {kFax, L"vellix mf-3300 series", nullptr},
        {kFax, L"Vellix MF-3300", nullptr},
        {kFax, L"", nullptr},
        {kFax, L"Vellix \x4E2D", nullptr},
        {L"/SERTUP_INFO/[", L"FAX", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "value " << Narrow(c.value));
        wchar_t text[1024] = L"stale";
        // The return value must be true exactly when a match is expected, and the buffer keeps
        // "stale" whenever it is false.
        EXPECT_EQ(c.expected != nullptr, QueryTextByAttrValue(c.xpath, c.value, text));
        EXPECT_STREQ(c.expected ? c.expected : L"stale", text);
    }
}

// QueryNodeList gives one record per selected node in document order, pairing the named attribute
// (empty when the name is empty or the node lacks it) with the node text. In the union case the
// order comes from the document, not from the expression: Model_Info precedes FaxModel in kSuite,
// so its two typed entries lead. No match and an invalid path still return true with an empty
// list.
TEST_F(QueryTest, NodeListGivesEveryMatchInDocumentOrder)
{
    const struct {
        const wchar_t* xpath;
        const char* attribute;
        std::vector<Record> expected;
    } cases[] = {
        {L"SERTUP_INFO/TwainFile/DstName", "",
         {{L"", L"\\Windows\\twain_32\\Vellix\\"}, {L"", L"\\Windows\\twain_64\\Vellix\\"}}},
        {L"/SERTUP_INFO/TwainFile/DstName", "ID",
         {{L"32", L"\\Windows\\twain_32\\Vellix\\"}, {L"64", L"\\Windows\\twain_64\\Vellix\\"}}},
        {L"/SERTUP_INFO/Program/Dst/x64", "ID",
         {{L"APP", L"\\Vellix\\Print Scan Suite"}, {L"COMMON", L"\\Common Files\\Vellix"}}},
        {L"/SERTUP_INFO/MODEL/Model_Info", "type", kModelsWithType},
        {L"//FaxModel | //Model_Info[@type]", "",
         {{L"", L"Vellix LX-2100 Series"}, {L"", L"Vellix MF-3300 Series"}, {L"", L"Vellix MF-3300 Fax"},
          {L"", L"Vellix MF-4400 Fax"}}},
        {L"/SERTUP_INFO/Program/Dst/x86", "ID", {}},
        {L"/SERTUP_INFO/[", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "xpath " << Narrow(c.xpath));
        // The list starts with a stale record, so an empty expectation also proves the query
        // clears the list before filling it.
        SetupItemList list{StaleItem()};
        EXPECT_TRUE(QueryNodeList(c.xpath, c.attribute, list));
        EXPECT_EQ(c.expected, Records(list));
    }
}

// QuerySiblingList resolves the path to its first element, then lists that element and each
// sibling after it, whatever its name. Relative paths and "." and ".." steps resolve as in the
// first three cases. A missing element, an empty path and "/" give an empty list with true
// returned.
TEST_F(QueryTest, SiblingListFollowsThePathThenEverySibling)
{
    const struct {
        const wchar_t* path;
        const char* attribute;
        std::vector<Record> expected;
    } cases[] = {
        {L"/SERTUP_INFO/MODEL/Model_Info", "type", kModelsWithType},
        {L"SERTUP_INFO/MODEL/Model_Info", "type", kModelsWithType},
        {L"/SERTUP_INFO/PRODUCT/../MODEL/./Model_Info", "type", kModelsWithType},
        {L"/SERTUP_INFO/MODEL/Model_Info", "",
         {{L"", L"Vellix LX-2100 Series"}, {L"", L"Vellix MF-3300 Series"}, {L"", L"Vellix MF-3300 Series XPS"}}},
        // Siblings of another name belong to the list; earlier ones do not.
        {L"/SERTUP_INFO/STOPPROCESS/files", "",
         {{L"", L"VxStatusMonitor.exe"}, {L"", L"VxHelperSvc.exe"}, {L"", L"VxScanPush.exe"}}},
        {L"/SERTUP_INFO/STOPPROCESS/service", "", {{L"", L"VxHelperSvc.exe"}, {L"", L"VxScanPush.exe"}}},
        {L"/SERTUP_INFO/CreateFolder/Folder/Dir", "", {{L"", L"\\Vellix"}, {L"", L"\\Print Scan Suite"}}},
        {L"/SERTUP_INFO/SCINF/InfPath", "ID", {}},
        {L"", "", {}},   // the document itself is no element
        {L"/", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "path " << Narrow(c.path));
        SetupItemList list{StaleItem()};
        EXPECT_TRUE(QuerySiblingList(c.path, c.attribute, list));
        EXPECT_EQ(c.expected, Records(list));
    }
}

// QueryListByAttrValue emits one record for every attribute of a node under the path whose value
// equals the given one, carrying that value and the node text. The second sourcefile has dst and
// alias both equal to COMMON, so it yields two identical records; "app" shows that the comparison
// keeps case.
TEST_F(QueryTest, ListByAttrValueGivesOneRecordPerMatchingAttribute)
{
    const wchar_t kFiles[] = L"/SERTUP_INFO/Program/sourcefile";
    const struct {
        const wchar_t* value;
        std::vector<Record> expected;
    } cases[] = {
        {L"APP", {{L"APP", L"Bin\\VxStatusMonitor.exe"}, {L"APP", L"Bin\\VxScanPush.exe"}}},
        {L"COMMON", {{L"COMMON", L"VxShared.dll"}, {L"COMMON", L"VxShared.dll"}}},  // two attributes
        {L"app", {}},
        {L"\x4E2D", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "value " << Narrow(c.value));
        SetupItemList list{StaleItem()};
        EXPECT_TRUE(QueryListByAttrValue(kFiles, c.value, list));
        EXPECT_EQ(c.expected, Records(list));
    }
}

using QueryShapeTest = SetupFileTest;

TEST_F(QueryShapeTest, EmptyListAndTextBetweenSiblings)
{
    ASSERT_TRUE(LoadSetupText("<SERTUP_INFO><MODEL></MODEL>"
                              "<SCINF><InfPath ID=\"a\">vxscan.inf</InfPath>stray text<![CDATA[raw <piece>]]>"
                              "<InfPath ID=\"b\">vxscan2.inf</InfPath></SCINF></SERTUP_INFO>"));
    // MODEL exists but holds no Model_Info, so the stale record must be cleared and true still
    // returned.
    SetupItemList models{StaleItem()};
    EXPECT_TRUE(QuerySiblingList(L"/SERTUP_INFO/MODEL/Model_Info", "type", models));
    EXPECT_TRUE(models.empty());

    // Text that is not whitespace and CDATA sections are sibling nodes too.
    SetupItemList infs;
    EXPECT_TRUE(QuerySiblingList(L"/SERTUP_INFO/SCINF/InfPath", "ID", infs));
    // The text and CDATA siblings have no ID attribute, so their records carry an empty attribute,
    // and the CDATA content comes back unescaped.
    EXPECT_EQ((std::vector<Record>{
                  {L"a", L"vxscan.inf"}, {L"", L"stray text"}, {L"", L"raw <piece>"}, {L"b", L"vxscan2.inf"}}),
              Records(infs));
}

TEST_F(QueryShapeTest, LongValuesAreCutWithoutOverrun)
{
    // The lengths straddle the 1024-character record fields: 1023 fits with its terminator, while
    // 1024 and 1500 must be cut to 1023. Item i uses lowercase letter i for its ID and the
    // uppercase letter for its text, so each field's content can be told apart.
    const size_t lengths[] = {1023, 1024, 1500};
    std::string xml = "<SERTUP_INFO><LONG>";
    for (size_t i = 0; i < 3; ++i)
        xml += "<Item ID=\"" + std::string(lengths[i], char('a' + i)) + "\">" + std::string(lengths[i], char('A' + i)) +
               "</Item>";
    xml += "</LONG></SERTUP_INFO>";
    ASSERT_TRUE(LoadSetupText(xml));

    // Each field is a guard for the one before it: the attribute for nothing but the text,
    // the text for the next record.
    SetupItemList items;
    EXPECT_TRUE(QueryNodeList(L"/SERTUP_INFO/LONG/Item", "ID", items));
    ASSERT_EQ(3u, items.size());
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(::testing::Message() << "length " << lengths[i]);
        // Characters a field can keep: 1500 gives 1023 and 1023 stays 1023, leaving the last slot
        // for the terminator.
        size_t kept = lengths[i] < 1023 ? lengths[i] : 1023;
        EXPECT_EQ(std::wstring(kept, wchar_t(L'a' + i)), items[i].attribute);
        EXPECT_EQ(std::wstring(kept, wchar_t(L'A' + i)), items[i].text);
    }

    // guard lies directly after buffer in the struct, so a query writing past the 16 characters it
    // was given would change the guard's fill.
    struct {
        wchar_t buffer[16];
        wchar_t guard[8];
    } small;
    // Equals the third Item's ID, so the attribute query selects the same node as Item[3] in the
    // text query; both texts are 1500 'C's.
    const std::wstring longValue(1500, L'c');
    for (int query = 0; query < 2; ++query) {
        SCOPED_TRACE(query == 0 ? "QueryNodeText" : "QueryTextByAttrValue");
        // Both arrays are refilled for each query, so the second query's checks do not lean on the
        // first.
        wmemset(small.buffer, L'#', 16);
        wmemset(small.guard, L'#', 8);
        bool found = query == 0 ? QueryNodeText(L"/SERTUP_INFO/LONG/Item[3]", small.buffer, 16)
                                : QueryTextByAttrValue(L"/SERTUP_INFO/LONG/Item", longValue.c_str(), small.buffer, 16);
        EXPECT_TRUE(found);
        // The 16 slots hold 15 characters and the terminator.
        EXPECT_EQ(std::wstring(15, L'C'), small.buffer);
        EXPECT_EQ(std::wstring(8, L'#'), std::wstring(small.guard, 8));
    }
}

// With the setup file removed, loading fails, and each query must return false and leave its
// output exactly as it was.
TEST_F(QueryShapeTest, NothingLoadedMakesEveryQueryFailAndTouchNothing)
{
    RemoveSetupFile();
    {
        // The recorder exists only around the failing load, so the queries below run outside it.
        TraceRecorder quiet;
        ASSERT_FALSE(LoadSetupDescription());
    }
    wchar_t text[64] = L"untouched";
    const SetupItemList before{StaleItem()};
    // A copy of before, so each comparison shows that the failed query left the list unchanged.
    SetupItemList list = before;

    EXPECT_FALSE(QueryNodeText(L"/SERTUP_INFO/PRODUCT/Title", text));
    EXPECT_FALSE(QueryTextByAttrValue(L"/SERTUP_INFO/INF/Infinpackage", L"FAX", text));
    EXPECT_STREQ(L"untouched", text);
    EXPECT_FALSE(QueryNodeList(L"/SERTUP_INFO/MODEL/Model_Info", "type", list));
    EXPECT_EQ(Records(before), Records(list));
    EXPECT_FALSE(QuerySiblingList(L"/SERTUP_INFO/MODEL/Model_Info", "type", list));
    EXPECT_EQ(Records(before), Records(list));
    EXPECT_FALSE(QueryListByAttrValue(L"/SERTUP_INFO/Program/sourcefile", L"APP", list));
    EXPECT_EQ(Records(before), Records(list));
}

}  // namespace
