// Loading SetupInfo.xml from the executable's folder: every encoding that the detection
// recognises, and one trace line for every way the file can fail.
#include "setup/setup_description.h"
#include "import_override.h"
#include "platform_state.h"
#include "setup_file.h"
#include "trace_recorder.h"

#include <windows.h>

#include <cwchar>

namespace {

const char kSmallSuite[] =
    "<?xml version=\"1.0\"?>\n"
    "<SERTUP_INFO>\n"
    "  <PRODUCT><Title>Vellix Print &amp; Scan Suite</Title></PRODUCT>\n"
    "  <MODEL>\n"
    "    <Model_Info type=\"GDI\">Vellix LX-2100 Series</Model_Info>\n"
    "    <Model_Info type=\"PCL\">Vellix MF-3300 Series</Model_Info>\n"
    "  </MODEL>\n"
    "</SERTUP_INFO>\n";

// The ASCII text as UTF-16 bytes with a byte order mark.
std::string Utf16WithBom(const std::string& ascii, bool bigEndian)
{
    std::string bytes = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (char c : ascii) {
        if (bigEndian) {
            bytes.push_back('\0');
            bytes.push_back(c);
        } else {
            bytes.push_back(c);
            bytes.push_back('\0');
        }
    }
    return bytes;
}

using LoadTest = SetupFileTest;

TEST_F(LoadTest, EveryDetectedEncodingReadsTheSameValues)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-8", kSmallSuite},
        {"UTF-8 with BOM", std::string("\xEF\xBB\xBF") + kSmallSuite},
        {"UTF-16 LE with BOM", Utf16WithBom(kSmallSuite, false)},
        {"UTF-16 BE with BOM", Utf16WithBom(kSmallSuite, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRecorder trace;
        ASSERT_TRUE(LoadSetupText(c.bytes));
        EXPECT_TRUE(IsSetupDescriptionLoaded());
        EXPECT_TRUE(trace.Lines().empty());

        wchar_t title[1024];
        EXPECT_TRUE(QueryNodeText(L"/SERTUP_INFO/PRODUCT/Title", title));
        EXPECT_STREQ(L"Vellix Print & Scan Suite", title);
        SetupItemList models;
        EXPECT_TRUE(QuerySiblingList(L"/SERTUP_INFO/MODEL/Model_Info", "type", models));
        EXPECT_EQ((std::vector<Record>{{L"GDI", L"Vellix LX-2100 Series"}, {L"PCL", L"Vellix MF-3300 Series"}}),
                  Records(models));
    }
}

// A suite named outside ASCII, in each encoding a file comes in: every text is read as the
// characters it is, and a lookup by such a text (or an XPath holding one) finds it.
const wchar_t kTitle[] = L"\u0637\u0627\u0628\u0639\u0627\u062a Vellix";
const wchar_t kAccented[] = L"Vellix Pr\u00e9cis 700 S\u00e9rie";
const wchar_t kCjk[] = L"Vellix \u591a\u529f\u80fd M9 Series";
const wchar_t kAstral[] = L"Vellix \U0001F5A8 Series";  // beyond the BMP: a surrogate pair
const wchar_t kCjkFax[] = L"Vellix \u591a\u529f\u80fd M9 Fax";
const wchar_t kFolder[] = L"\\Vellix \u00dcbersicht";
const wchar_t kFile[] = L"\u6253\u5370 Monitor.exe";

std::wstring UnicodeSuite()
{
    return std::wstring(L"<?xml version=\"1.0\"?>\n<SERTUP_INFO>\n  <PRODUCT><Title>") + kTitle +
           L"</Title></PRODUCT>\n  <MODEL>\n    <Model_Info type=\"S\u00e9rie\">" + kAccented +
           L"</Model_Info>\n    <Model_Info type=\"\u591a\">" + kCjk + L"</Model_Info>\n    <Model_Info>" + kAstral +
           L"</Model_Info>\n  </MODEL>\n  <FaxName><FaxModel model=\"" + kCjk + L"\">" + kCjkFax +
           L"</FaxModel></FaxName>\n  <CreateFolder><Folder><Dir>" + kFolder +
           L"</Dir></Folder></CreateFolder>\n  <Program><sourcefile dst=\"\u00dc\">" + kFile +
           L"</sourcefile></Program>\n</SERTUP_INFO>\n";
}

std::string Utf16Bytes(const std::wstring& text, bool bigEndian)
{
    std::string bytes = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (wchar_t unit : text) {
        char low = static_cast<char>(unit & 0xFF);
        char high = static_cast<char>((unit >> 8) & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

TEST_F(LoadTest, TextsOutsideAsciiAreReadAndFoundAsTheyAreInEveryEncoding)
{
    const std::wstring suite = UnicodeSuite();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-8", Narrow(suite)},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + Narrow(suite)},
        {"UTF-16 LE with BOM", Utf16Bytes(suite, false)},
        {"UTF-16 BE with BOM", Utf16Bytes(suite, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadSetupText(c.bytes));
        wchar_t text[1024] = {};
        EXPECT_TRUE(QueryNodeText(L"/SERTUP_INFO/PRODUCT/Title", text));
        EXPECT_STREQ(kTitle, text);
        SetupItemList list;
        EXPECT_TRUE(QuerySiblingList(L"/SERTUP_INFO/MODEL/Model_Info", "type", list));
        EXPECT_EQ((std::vector<Record>{{L"S\u00e9rie", kAccented}, {L"\u591a", kCjk}, {L"", kAstral}}),
                  Records(list));
        EXPECT_TRUE(QueryTextByAttrValue(L"/SERTUP_INFO/FaxName/FaxModel", kCjk, text));
        EXPECT_STREQ(kCjkFax, text);
        EXPECT_TRUE(QueryListByAttrValue(L"/SERTUP_INFO/Program/sourcefile", L"\u00dc", list));
        EXPECT_EQ((std::vector<Record>{{L"\u00dc", kFile}}), Records(list));
        EXPECT_TRUE(QueryNodeList((std::wstring(L"/SERTUP_INFO/MODEL/Model_Info[.='") + kCjk + L"']").c_str(), "type",
                                  list));
        EXPECT_EQ((std::vector<Record>{{L"\u591a", kCjk}}), Records(list));
        EXPECT_TRUE(QueryNodeList((std::wstring(L"/SERTUP_INFO/MODEL/Model_Info[.='") + kAstral + L"']").c_str(), "type",
                                  list));
        EXPECT_EQ((std::vector<Record>{{L"", kAstral}}), Records(list));
        EXPECT_TRUE(QueryNodeText(L"/SERTUP_INFO/CreateFolder/Folder/Dir", text));
        EXPECT_STREQ(kFolder, text);

        // Exact matching: the same name with the accent as a combining mark, or a text that is
        // no valid UTF-16 (a lone surrogate), finds nothing and leaves the buffer alone.
        wcscpy(text, L"unchanged");
        EXPECT_FALSE(QueryTextByAttrValue(L"/SERTUP_INFO/FaxName/FaxModel", L"Vellix Pre\u0301cis 700 Se\u0301rie", text));
        EXPECT_FALSE(QueryTextByAttrValue(L"/SERTUP_INFO/FaxName/FaxModel", L"Vellix \xD800", text));
        EXPECT_FALSE(QueryTextByAttrValue(L"/SERTUP_INFO/FaxName/FaxModel", L"\xDC00 Vellix", text));
        EXPECT_STREQ(L"unchanged", text);
    }
}

// A file that says nothing of its encoding is UTF-8: bytes of an 8-bit code page in it are no
// text in any sure code page, so that value reads as empty; its neighbours read as before.
TEST_F(LoadTest, AValueThatIsNotValidUtf8ReadsAsEmpty)
{
    ASSERT_TRUE(LoadSetupText("<SERTUP_INFO><MODEL><Model_Info>Vellix Pr\xE9" "cis</Model_Info>"
                              "<Model_Info>Vellix LX-2100 Series</Model_Info></MODEL></SERTUP_INFO>"));
    SetupItemList models;
    EXPECT_TRUE(QuerySiblingList(L"/SERTUP_INFO/MODEL/Model_Info", "", models));
    EXPECT_EQ((std::vector<Record>{{L"", L""}, {L"", L"Vellix LX-2100 Series"}}), Records(models));
}

// A file that is missing or does not parse leaves nothing loaded, not even the document
// of an earlier load or the part parsed before the error, and writes exactly one line.
TEST_F(LoadTest, MissingOrMalformedFileFailsWithOneTraceLine)
{
    const struct {
        const char* name;
        bool present;
        std::string bytes;
    } cases[] = {
        {"missing", false, ""},
        {"empty", true, ""},
        {"not XML", true, "Vellix Print & Scan Suite"},
        {"no element", true, "<?xml version=\"1.0\"?>\n<!-- nothing here -->\n"},
        {"unclosed root", true, "<SERTUP_INFO><MODEL><Model_Info type=\"GDI\">Vellix LX-2100 Series</Model_Info>"},
        {"mismatched end", true, "<SERTUP_INFO><MODEL></PRODUCT></SERTUP_INFO>"},
        {"unclosed comment", true, "<SERTUP_INFO><!-- <PRODUCT/></SERTUP_INFO>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadSetupText(kSmallSuite));
        RemoveSetupFile();
        if (c.present) {
            ASSERT_TRUE(WriteSetupFile(c.bytes));
        }

        TraceRecorder trace;
        EXPECT_FALSE(LoadSetupDescription());
        EXPECT_EQ(std::vector<std::wstring>{kTraceSetupLoadFailed}, trace.Lines());
        EXPECT_FALSE(IsSetupDescriptionLoaded());
        wchar_t text[64] = L"untouched";
        EXPECT_FALSE(QueryNodeText(L"/SERTUP_INFO/MODEL/Model_Info", text));
        EXPECT_STREQ(L"untouched", text);
    }
}

DWORD WINAPI ModulePathFails(HMODULE, LPWSTR, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

// What Windows 7 and later do when the path does not fit: cut, terminate, return the size.
DWORD WINAPI ModulePathTooLong(HMODULE, LPWSTR buffer, DWORD size)
{
    for (DWORD i = 0; i + 1 < size; ++i)
        buffer[i] = (i % 8 == 2) ? L'\\' : L'x';
    buffer[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

// A cut path would name some other folder: that must not load whatever lies there.
TEST_F(LoadTest, UnreadableExecutablePathFailsWithOneTraceLine)
{
    const struct {
        const char* name;
        DWORD(WINAPI* replacement)(HMODULE, LPWSTR, DWORD);
    } cases[] = {
        {"call fails", &ModulePathFails},
        {"path cut", &ModulePathTooLong},
    };
    ASSERT_TRUE(WriteSetupFile(kSmallSuite));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRecorder trace;
        bool loaded = true;
        {
            OVERRIDE_IMPORT(modulePath, "kernel32.dll", GetModuleFileNameW, c.replacement);
            loaded = LoadSetupDescription();
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(std::vector<std::wstring>{kTraceSetupLoadFailed}, trace.Lines());
        EXPECT_FALSE(IsSetupDescriptionLoaded());
    }
}

}  // namespace
