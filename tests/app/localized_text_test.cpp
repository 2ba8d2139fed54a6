// String-table texts of the current resource module with escapes and the title resolved.
#include "app/localized_text.h"
#include "app/suite_values.h"
#include "base/bounded_text.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The English test library is the current resource module; SuiteTitle is put back afterwards.
class LocalizedText : public ::testing::Test {
protected:
    // Saves SuiteTitle, since the rows overwrite it, and TearDown copies it back.
    void SetUp() override
    {
        ASSERT_NE(nullptr, english_.get());
        AfxSetResourceHandle(english_.get());
        CopyText(savedTitle_, SuiteTitle);
    }
    void TearDown() override { CopyText(SuiteTitle, savedTitle_); }

    LoadedLibrary english_{TestLibraryPath(L"LangEnglish.dll")};
    ResourceModuleScope resourceModule_;
    wchar_t savedTitle_[1024] = {};
};

}  // namespace

TEST_F(LocalizedText, EscapesAndTitleAreResolvedAndTheResultCut)
{
    const std::wstring longTitle(600, L'T');
    struct Row {
        const char* name;
        UINT id;
        std::wstring title;
        size_t capacity;
        std::wstring expected;
    };
    // Worked cut: id 903 resolves to 505 'a', two line breaks and "bbbb", 511 characters; capacity
    // 6 yields five characters and the terminator; capacity 1 only the terminator.
    const Row rows[] = {
        {"escape twice", 900, L"Vellix MFP", 256, L"one\ntwo\nthree"},
        {"placeholder twice", 901, L"Vellix MFP", 256, L"Vellix MFP and Vellix MFP again"},
        {"neither", 902, L"Vellix MFP", 256, L"Plain text without either"},
        {"backslash before an escape stays", 904, L"Vellix MFP", 256, L"back\\\nslash"},
        {"escapes in the title are not resolved", 905, L"A\\nB", 256, L"A\\nB\nA\\nB"},
        {"resolved text cut to 511", 903, L"", 1024, std::wstring(505, L'a') + L"\n\nbbbb"},
        {"text with titles cut to 1023", 905, longTitle, 2048, (longTitle + L"\n" + longTitle).substr(0, 1023)},
        {"small capacity", 901, L"Vellix MFP", 6, L"Velli"},
        {"capacity one", 902, L"Vellix MFP", 1, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CopyText(SuiteTitle, row.title.c_str());
        wchar_t buffer[2048] = {};
        LoadLocalizedText(row.id, buffer, row.capacity);
        EXPECT_EQ(row.expected, buffer);
    }
}

TEST_F(LocalizedText, MissingIdLeavesTheBufferAsItWas)
{
    wchar_t cleared[256] = {};
    // The overload without a capacity; a missing id leaves either buffer exactly as it was.
    LoadLocalizedText(999, cleared);
    EXPECT_STREQ(L"", cleared);

    wchar_t filled[256] = L"earlier text";
    LoadLocalizedText(999, filled);
    EXPECT_STREQ(L"earlier text", filled);
}

TEST_F(LocalizedText, NullBufferIsIgnored)
{
    LoadLocalizedText(901, nullptr, 256);
    SUCCEED();
}

TEST_F(LocalizedText, ComesFromTheCurrentResourceModule)
{
    wchar_t text[256] = {};
    LoadLocalizedText(156, text);
    EXPECT_STREQ(L"Vellix Test Suite", text);

    // With the executable as resource module, the same id yields the executable's own string, so
    // lookups follow the current resource module.
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    // Cleared so the second read cannot pass on the first read's text.
    text[0] = L'\0';
    LoadLocalizedText(156, text);
    EXPECT_STREQ(L"Executable caption", text);
}
