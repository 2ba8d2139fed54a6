// Start-up readings from the setup description next to the test executable: the suite's
// title and scanner flag, the model list, and the language and picture libraries.
#include "app/environment_probe.h"
#include "app/localized_text.h"
#include "app/suite_values.h"
#include "app_test_support.h"
#include "import_override.h"
#include "platform_state.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <psapi.h>

#include <cstring>
#include <string>

namespace {

// The over-long inputs of the cut tests and the cut results they are compared with, e.g.
// Repeat('T', 1100) in and Repeat(L'T', 1023) out.
std::string Repeat(char c, size_t count) { return std::string(count, c); }
std::wstring Repeat(wchar_t c, size_t count) { return std::wstring(count, c); }

// The file a library handle maps: a library mapped for its resources alone is no module of the
// process (GetModuleFileNameW knows it not), so the mapping is asked. The drive's spelling
// differs between the two (a device path), so the path is given without it.
std::wstring MappedPath(HMODULE module)
{
    // On a failed query the empty string is returned, and MapsFile then never matches, because no
    // tail of a real file is empty.
    wchar_t path[MAX_PATH] = {};
    // The two low bits of such a handle carry the mapping marks that MappedAsResources tests. They
    // are cleared to give the base address that GetMappedFileNameW expects.
    void* base = reinterpret_cast<void*>(reinterpret_cast<ULONG_PTR>(module) & ~static_cast<ULONG_PTR>(3));
    if (!GetMappedFileNameW(GetCurrentProcess(), base, path, MAX_PATH))
        return L"";
    return path;
}

bool MapsFile(HMODULE module, const std::wstring& file)
{
    const std::wstring mapped = MappedPath(module);
    // The file is expected to begin with a drive letter and colon. What remains, e.g.
    // "\tests\LangEnglish.dll", is compared with the end of the device path.
    const std::wstring tail = file.substr(2);  // without "X:"
    // The size check keeps the pointer inside the mapped string, so a shorter mapped path simply
    // fails. The comparison ignores letter case.
    return mapped.size() >= tail.size() && _wcsicmp(mapped.c_str() + mapped.size() - tail.size(), tail.c_str()) == 0;
}

// Mapped for its resources (LOAD_LIBRARY_AS_IMAGE_RESOURCE marks the handle), not loaded to run.
bool MappedAsResources(HMODULE module) { return (reinterpret_cast<ULONG_PTR>(module) & 2) != 0; }

// Reads string 156 through the localized-text loader. The tests compare the result to tell whether
// the executable or a language library is answering as the resource module.
std::wstring Caption()
{
    wchar_t text[256] = {};
    LoadLocalizedText(156, text);
    return text;
}

// Where GetModuleFileNameW says the executable lies, for the tests that move it.
std::wstring g_claimedExecutable;

// Takes GetModuleFileNameW's place for whatever module is asked about. It reports
// g_claimedExecutable, cut by lstrcpynW to the caller's size with room for the terminator, and
// returns the length actually copied, as the real call does.
DWORD WINAPI FakeGetModuleFileNameW(HMODULE, wchar_t* buffer, DWORD size)
{
    lstrcpynW(buffer, g_claimedExecutable.c_str(), static_cast<int>(size));
    return static_cast<DWORD>(wcslen(buffer));
}

}  // namespace

// The title is cut to 1023 characters and the scanner flag to 255 (1 + 254). A second, ordinary
// description then replaces the values, and after unloading both come back empty, so old values
// are cleared rather than kept.
TEST(SuiteValues, ReadFromTheSetupDescriptionAndCut)
{
    ASSERT_TRUE(LoadSetupDescriptionWith("<PRODUCT><Title>" + Repeat('T', 1100) + "</Title>"
                                         "<ScannerFlag>1" + Repeat('f', 300) + "</ScannerFlag></PRODUCT>"));
    ReadSuiteValues();
    EXPECT_EQ(Repeat(L'T', 1023), SuiteTitle);
    EXPECT_EQ(L"1" + Repeat(L'f', 254), ScannerFlag);

    ASSERT_TRUE(LoadSetupDescriptionWith("<PRODUCT><Title>Vellix MFP</Title><ScannerFlag>1</ScannerFlag></PRODUCT>"));
    ReadSuiteValues();
    EXPECT_STREQ(L"Vellix MFP", SuiteTitle);
    EXPECT_STREQ(L"1", ScannerFlag);

    UnloadSetupDescription();
    ReadSuiteValues();
    EXPECT_STREQ(L"", SuiteTitle);
    EXPECT_STREQ(L"", ScannerFlag);
}

// The entries come back in file order. An entry without a type attribute gives an empty type, and
// 200-character types and names are both cut to 127.
TEST(SuiteModels, FollowTheFileOrderWithTypeAndDriverNameCut)
{
    ASSERT_TRUE(LoadSetupDescriptionWith("<MODEL>"
                                         "<Model_Info type=\"MFP\">Vellix MF 4410</Model_Info>"
                                         "<Model_Info>Vellix LP 200</Model_Info>"
                                         "<Model_Info type=\"" + Repeat('t', 200) + "\">" + Repeat('n', 200) +
                                         "</Model_Info>"
                                         "</MODEL>"));
    SuiteModelList models;
    BuildSuiteModelList(models);
    ASSERT_EQ(3u, models.size());
    EXPECT_STREQ(L"MFP", models[0].type);
    EXPECT_STREQ(L"Vellix MF 4410", models[0].name);
    EXPECT_STREQ(L"", models[1].type);
    EXPECT_STREQ(L"Vellix LP 200", models[1].name);
    EXPECT_EQ(Repeat(L't', 127), models[2].type);
    EXPECT_EQ(Repeat(L'n', 127), models[2].name);
}

// With no description loaded, the list is left empty rather than keeping entries from an earlier
// test.
TEST(SuiteModels, NoneWithoutASetupDescription)
{
    UnloadSetupDescription();
    SuiteModelList models;
    BuildSuiteModelList(models);
    EXPECT_TRUE(models.empty());
}

// Every test starts with the executable's own resources and frees what it loaded.
class LanguageResources : public ::testing::Test {
protected:
    // Each test starts with the executable as the resource handle, so a failed load shows as the
    // handle staying there.
    void SetUp() override { AfxSetResourceHandle(GetModuleHandleW(nullptr)); }
    // Only handles that the code under test stored in libraries_ are freed. Broken.dll is removed
    // whether or not this test wrote it; deleting a missing file just fails.
    void TearDown() override
    {
        if (libraries_.languageLibrary)
            FreeLibrary(libraries_.languageLibrary);
        if (libraries_.driverLibrary)
            FreeLibrary(libraries_.driverLibrary);
        DeleteFileW(TestLibraryPath(L"Broken.dll").c_str());
    }

    static std::string LanguageList(const std::string& entries) { return "<LANGUAGE>" + entries + "</LANGUAGE>"; }

    ResourceModuleScope resourceModule_;
    ResourceLibraries libraries_ = {};
};

TEST_F(LanguageResources, FirstExistingLibraryOfTheListBecomesTheResourceModule)
{
    // The first two entries name folders that do not exist here, yet the English file is found.
    // The test library folder is searched under the listed file name, where no French file lies,
    // so the second entry is the first that exists.
    ASSERT_TRUE(LoadSetupDescriptionWith(LanguageList(
        "<Lang_Info ID=\"French\">C:\\Program Files\\Vellix\\LangFrench.dll</Lang_Info>"
        "<Lang_Info ID=\"English\">C:\\Program Files\\Vellix\\LangEnglish.dll</Lang_Info>"
        "<Lang_Info ID=\"Arabic\">LangArabic.dll</Lang_Info>")));
    EXPECT_TRUE(LoadLanguageResources(libraries_));

    ASSERT_NE(nullptr, libraries_.languageLibrary);
    EXPECT_TRUE(MapsFile(libraries_.languageLibrary, TestLibraryPath(L"LangEnglish.dll")))
        << Narrow(MappedPath(libraries_.languageLibrary));
    EXPECT_TRUE(MappedAsResources(libraries_.languageLibrary));
    EXPECT_EQ(libraries_.languageLibrary, AfxGetResourceHandle());
    // The search ends at the first library found, so the later Arabic entry is never loaded.
    EXPECT_EQ(nullptr, GetModuleHandleW(L"LangArabic.dll"));
    // The stored name is the entry's ID attribute, not the file name.
    EXPECT_STREQ(L"English", libraries_.languageName);
    EXPECT_EQ(L"Vellix Test Suite", Caption());

    // A left-to-right language takes its pictures from the driver resource library beside it.
    EXPECT_EQ(1, libraries_.driverResourceFlag);
    // The driver resource library is taken from the same test library folder and is also only
    // mapped for its resources.
    ASSERT_NE(nullptr, libraries_.driverLibrary);
    EXPECT_TRUE(MapsFile(libraries_.driverLibrary, TestLibraryPath(L"Kvrsrc64.dll")))
        << Narrow(MappedPath(libraries_.driverLibrary));
    EXPECT_TRUE(MappedAsResources(libraries_.driverLibrary));
}

// Both IDs point at the Arabic file through a subfolder. The caption proves that file loaded, and
// the stored name still follows the ID.
TEST_F(LanguageResources, RightToLeftLanguagesLoadNoDriverResources)
{
    for (const char* language : {"Arabic", "Hebrew"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(LoadSetupDescriptionWith(
            LanguageList(std::string("<Lang_Info ID=\"") + language + "\">Lang\\LangArabic.dll</Lang_Info>")));
        // A local structure is used because the fixture's libraries_ would be freed only once.
        // Each turn frees its own language library at its end.
        ResourceLibraries libraries = {};
        EXPECT_TRUE(LoadLanguageResources(libraries));
        EXPECT_EQ(L"Arabic library caption", Caption());
        EXPECT_EQ(std::wstring(language, language + strlen(language)), libraries.languageName);
        EXPECT_EQ(0, libraries.driverResourceFlag);
        EXPECT_EQ(nullptr, libraries.driverLibrary);
        EXPECT_EQ(nullptr, GetModuleHandleW(L"Kvrsrc64.dll"));
        FreeLibrary(libraries.languageLibrary);
    }
}

// A missing language file makes the call return false and leaves the executable as the resource
// module. The driver library is still loaded, with flag 1, and TearDown frees it.
TEST_F(LanguageResources, WithoutALanguageFileTheExecutableKeepsSpeaking)
{
    ASSERT_TRUE(LoadSetupDescriptionWith(LanguageList("<Lang_Info ID=\"German\">LangGerman.dll</Lang_Info>")));
    EXPECT_FALSE(LoadLanguageResources(libraries_));
    EXPECT_EQ(nullptr, libraries_.languageLibrary);
    EXPECT_EQ(GetModuleHandleW(nullptr), AfxGetResourceHandle());
    EXPECT_STREQ(L"", libraries_.languageName);
    EXPECT_EQ(L"Executable caption", Caption());
    EXPECT_EQ(1, libraries_.driverResourceFlag);
    EXPECT_NE(nullptr, libraries_.driverLibrary);
}

// Broken.dll exists but is not a loadable image. The search stops there instead of going on to the
// English entry.
TEST_F(LanguageResources, AnExistingFileThatDoesNotLoadEndsTheSearch)
{
    ASSERT_TRUE(WriteTextFile(TestLibraryPath(L"Broken.dll"), "not a library"));
    ASSERT_TRUE(LoadSetupDescriptionWith(LanguageList("<Lang_Info ID=\"German\">Broken.dll</Lang_Info>"
                                                      "<Lang_Info ID=\"English\">LangEnglish.dll</Lang_Info>")));
    EXPECT_FALSE(LoadLanguageResources(libraries_));
    EXPECT_EQ(nullptr, libraries_.languageLibrary);
    EXPECT_EQ(nullptr, GetModuleHandleW(L"LangEnglish.dll"));
    EXPECT_EQ(GetModuleHandleW(nullptr), AfxGetResourceHandle());
    EXPECT_STREQ(L"", libraries_.languageName);
    EXPECT_EQ(1, libraries_.driverResourceFlag);
}

TEST_F(LanguageResources, LanguageIdIsCutTo127Characters)
{
    ASSERT_TRUE(LoadSetupDescriptionWith(
        LanguageList("<Lang_Info ID=\"" + Repeat('L', 200) + "\">LangEnglish.dll</Lang_Info>")));
    EXPECT_TRUE(LoadLanguageResources(libraries_));
    EXPECT_EQ(Repeat(L'L', 127), libraries_.languageName);
}

// The claimed executable lies in an empty scratch folder, so no driver resource library sits
// beside it. The call fails, but the flag keeps its value of 1.
TEST_F(LanguageResources, MissingDriverResourceLibraryKeepsTheFlag)
{
    ScratchFolder folder(L"exe");
    g_claimedExecutable = folder / L"Uninstall.exe";
    // The override lasts to the end of the test, so only LoadDriverResources within it sees the
    // claimed location.
    OVERRIDE_IMPORT(moduleName, "kernel32.dll", GetModuleFileNameW, &FakeGetModuleFileNameW);
    EXPECT_FALSE(LoadDriverResources(libraries_));
    EXPECT_EQ(1, libraries_.driverResourceFlag);
    EXPECT_EQ(nullptr, libraries_.driverLibrary);
}
