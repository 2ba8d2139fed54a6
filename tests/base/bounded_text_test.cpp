/*
 * Checks the bounded wide-text helpers: copy and append cut at the given capacity, return false on
 * a cut, end the buffer with a terminator and treat a null source as empty. The path helpers split
 * a file name from its folder and drop the last path component until none is left.
 */
#include "base/bounded_text.h"

#include <gtest/gtest.h>

#include <cwchar>

TEST(BoundedText, CopyCutsAtCapacityAndKeepsTheGuardIntact)
{
    wchar_t buffer[6];
    buffer[5] = L'#';  // never written: capacity passed is 5
    EXPECT_FALSE(CopyText(buffer, 5, L"abcdefgh"));
    EXPECT_STREQ(L"abcd", buffer);
    EXPECT_TRUE(CopyText(buffer, 5, L"abcd"));
    EXPECT_STREQ(L"abcd", buffer);
    EXPECT_EQ(L'#', buffer[5]);
}

TEST(BoundedText, AppendStopsAtCapacityAndNullSourceIsEmpty)
{
    wchar_t buffer[8] = L"abc";
    EXPECT_FALSE(AppendText(buffer, L"defghijk"));
    // 8 slots: the 3 kept characters, 4 appended and the terminator. A further append then has no
    // room and returns false.
    EXPECT_STREQ(L"abcdefg", buffer);
    EXPECT_FALSE(AppendText(buffer, L"x"));
    EXPECT_STREQ(L"abcdefg", buffer);
    EXPECT_TRUE(AppendText(buffer, L""));
    EXPECT_TRUE(CopyText(buffer, nullptr));
    EXPECT_STREQ(L"", buffer);
}

TEST(BoundedText, AppendToAnUnterminatedBufferTerminatesIt)
{
    // With no terminator among its 4 slots, the buffer counts as full. The last slot is
    // overwritten to end it, giving "abc".
    wchar_t buffer[4] = {L'a', L'b', L'c', L'd'};
    EXPECT_FALSE(AppendText(buffer, L"e"));
    EXPECT_STREQ(L"abc", buffer);
}

TEST(BoundedText, PathPieces)
{
    EXPECT_STREQ(L"Uninstall.exe", FileNamePart(L"C:\\a\\b\\Uninstall.exe"));
    EXPECT_STREQ(L"plain.dll", FileNamePart(L"plain.dll"));
    // A path ending in a backslash has an empty file-name part.
    EXPECT_STREQ(L"", FileNamePart(L"C:\\folder\\"));

    wchar_t path[64] = L"C:\\a\\b\\x.exe";
    KeepFolderPart(path);
    EXPECT_STREQ(L"C:\\a\\b\\", path);

    wchar_t cut[64] = L"C:\\a\\b";
    EXPECT_TRUE(DropLastComponent(cut));
    EXPECT_STREQ(L"C:\\a", cut);
    EXPECT_TRUE(DropLastComponent(cut));
    EXPECT_STREQ(L"C:", cut);
    // With no backslash left, the text is emptied and false is returned.
    EXPECT_FALSE(DropLastComponent(cut));
    EXPECT_STREQ(L"", cut);
}
