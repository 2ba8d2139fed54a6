// CString, the string table through CString::LoadString, and CFileFind in a scratch folder.
#include "test_resources.h"

#include "platform/mfc/mfc.h"
#include "platform_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A failed LoadString returns FALSE and leaves the string as it was. A successful one replaces the
// whole text.
TEST(CoreTest, LoadStringTakesPresentIdsAndLeavesTheTextForMissingOnes)
{
    CString text(L"kept");
    EXPECT_FALSE(text.LoadString(IDS_MISSING));
    EXPECT_EQ(text, L"kept");
    EXPECT_TRUE(text.LoadString(IDS_GREETING));
    EXPECT_EQ(text, L"Hello from the string table");
}

TEST(CoreTest, StringEditingKeepsLengthAndTerminatorRight)
{
    CString text(L"%TITLE% setup: %TITLE%");
    // Replace returns how many matches it changed. Both markers go, so the result is "Suite setup:
    // Suite": 5 + 1 + 6 + 1 + 5 = 18 characters, with "setup" at index 6.
    EXPECT_EQ(2, text.Replace(L"%TITLE%", L"Suite"));
    EXPECT_EQ(text, L"Suite setup: Suite");
    EXPECT_EQ(18, text.GetLength());
    EXPECT_EQ(6, text.Find(L"setup"));
    EXPECT_EQ(-1, text.Find(L"absent"));

    text.Format(L"%s %d", L"count", 42);
    EXPECT_EQ(text, L"count 42");
    // GetBuffer(100) gives a writable buffer with room for at least 100 characters. ReleaseBuffer
    // without a length recounts up to the terminator wcscpy wrote, so the length becomes 6 and +=
    // appends right after "direct".
    wchar_t* buffer = text.GetBuffer(100);
    wcscpy(buffer, L"direct");
    text.ReleaseBuffer();
    EXPECT_EQ(6, text.GetLength());
    text += L"!";
    EXPECT_EQ(text, L"direct!");
}

TEST(CoreTest, FileFindStepsThroughEveryEntryOfAFolder)
{
    ScratchFolder folder(L"mfcfind");
    ASSERT_TRUE(WriteTextFile(folder / L"a.txt", "a"));
    ASSERT_TRUE(WriteTextFile(folder / L"b.txt", "b"));
    ASSERT_TRUE(MakeFolders(folder / L"sub"));

    CFileFind finder;
    // FindFile only opens the search; the first FindNextFile moves onto the first entry.
    // FindNextFile returns FALSE when it moves onto the last entry, but that entry is still
    // readable. That is why the loop reads each entry before it tests more.
    ASSERT_TRUE(finder.FindFile((folder / L"*.*").c_str()));
    std::set<std::wstring> names;
    std::set<std::wstring> folders;
    BOOL more = TRUE;
    while (more) {
        more = finder.FindNextFile();
        names.insert(finder.GetFileName().GetString());
        // IsDots leaves out "." and "..", so only "sub" is recorded, by its full path.
        if (finder.IsDirectory() && !finder.IsDots())
            folders.insert(finder.GetFilePath().GetString());
    }
    EXPECT_EQ((std::set<std::wstring>{L".", L"..", L"a.txt", L"b.txt", L"sub"}), names);
    EXPECT_EQ((std::set<std::wstring>{folder / L"sub"}), folders);

    CFileFind none;
    // When nothing matches, FindFile fails, and a FindNextFile after it fails as well.
    EXPECT_FALSE(none.FindFile((folder / L"*.absent").c_str()));
    EXPECT_FALSE(none.FindNextFile());
}

}  // namespace
