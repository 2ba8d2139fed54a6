// The administrator and platform gate: the real token of the prefix, tokens played through
// GetTokenInformation, and the message boxes captured.
#include "app/environment_gate.h"
#include "app_test_support.h"
#include "import_override.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- played tokens -------------------------------------------------------------------
struct WellKnownSid {
    // Builds the well-known identifier into the inline buffer; size goes in as the buffer's
    // capacity, and ok records whether creation worked, so PlayedToken::SetUp can assert before
    // any identifier is used.
    explicit WellKnownSid(WELL_KNOWN_SID_TYPE type)
    {
        DWORD size = sizeof(bytes);
        ok = CreateWellKnownSid(type, nullptr, bytes, &size) != FALSE;
    }
    // Returns a pointer into bytes, so the identifier is valid only while this object lives;
    // g_groups keeps such pointers.
    PSID get() { return bytes; }
    BYTE bytes[SECURITY_MAX_SID_SIZE];
    bool ok;
};

// The group list that the played GetTokenInformation hands out; PlayGroups resets it, and each
// entry points into a fixture's WellKnownSid, so the fixture must outlive every call that reads
// it.
std::vector<SID_AND_ATTRIBUTES> g_groups;

// Answers only TokenGroups and keeps the two-call pattern: the needed size always goes into
// *returned, and a null or short buffer fails with ERROR_INSUFFICIENT_BUFFER, so a caller that
// asks the size first gets the list on its second call.
BOOL WINAPI FakeGetTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS infoClass, void* buffer, DWORD length,
                                    DWORD* returned)
{
    if (infoClass != TokenGroups) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The header up to Groups plus one entry per played group: with Everyone, Users and
    // Administrators, three SID_AND_ATTRIBUTES entries follow the count.
    DWORD needed = static_cast<DWORD>(offsetof(TOKEN_GROUPS, Groups) + g_groups.size() * sizeof(SID_AND_ATTRIBUTES));
    *returned = needed;
    if (!buffer || length < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* groups = static_cast<TOKEN_GROUPS*>(buffer);
    groups->GroupCount = static_cast<DWORD>(g_groups.size());
    // Copies the pointer and attribute pairs only; the identifiers they point at stay in the
    // fixture's buffers.
    memcpy(groups->Groups, g_groups.data(), g_groups.size() * sizeof(SID_AND_ATTRIBUTES));
    return TRUE;
}

// The token's elevation as played: -1 makes the call fail (a Windows without it).
int g_elevation = -1;

// Group queries go on to FakeGetTokenInformation, so one override plays both the group list and
// the elevation reading.
BOOL WINAPI FakeTokenWithElevation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* buffer, DWORD length,
                                   DWORD* returned)
{
    if (infoClass != TokenElevation)
        return FakeGetTokenInformation(token, infoClass, buffer, length, returned);
    // A negative g_elevation makes the elevation reading fail as a whole.
    if (g_elevation < 0 || !buffer || length < sizeof(TOKEN_ELEVATION)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // TokenIsElevated takes g_elevation as given: 0 reads as not elevated, 1 as elevated.
    static_cast<TOKEN_ELEVATION*>(buffer)->TokenIsElevated = static_cast<DWORD>(g_elevation);
    *returned = sizeof(TOKEN_ELEVATION);
    return TRUE;
}

// ---- refusals ------------------------------------------------------------------------
BOOL WINAPI RefuseOpenProcessToken(HANDLE, DWORD, HANDLE*)
{
    // The gate never gets a token handle, so no later token call is made.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Refuses even the size query and reports a size of zero.
BOOL WINAPI RefuseGetTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS, void*, DWORD, DWORD* returned)
{
    *returned = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Counts calls to RefuseSecondGetTokenInformation; PlayedToken::SetUp resets it.
int g_tokenInformationCalls = 0;
// The first call, the size query, is answered as FakeGetTokenInformation would; the second, which
// reads the list, is refused.
BOOL WINAPI RefuseSecondGetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* buffer,
                                            DWORD length, DWORD* returned)
{
    if (++g_tokenInformationCalls == 1)
        return FakeGetTokenInformation(token, infoClass, buffer, length, returned);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Leaves the identifier null, so the gate has no Administrators identifier to compare against.
BOOL WINAPI RefuseAllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY*, BYTE, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                           DWORD, DWORD, PSID* sid)
{
    *sid = nullptr;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}

// ---- message boxes -------------------------------------------------------------------
struct ShownBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT style;
};
// Every box the gate showed, in order; Gate::SetUp clears it.
std::vector<ShownBox> g_boxes;

// Records the box and answers IDOK as if OK were pressed; a null text or caption is recorded as
// "(null)", so a null pointer stays distinct from an empty string loaded from a library without
// the text.
int WINAPI CaptureMessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style)
{
    g_boxes.push_back({owner, text ? text : L"(null)", caption ? caption : L"(null)", style});
    return IDOK;
}

// Fills only the platform and version fields; VER_PLATFORM_WIN32_WINDOWS puts the played system
// outside the NT family.
BOOL WINAPI PlayWindows98(OSVERSIONINFOW* info)
{
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 10;
    return TRUE;
}

// Boxes are captured, so this handle is never used as a window; it is only compared with the owner
// a captured box received.
const HWND kOwner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x5150));

// A token with Everyone and Users and, when asked, Administrators with the given attributes.
class PlayedToken : public ::testing::Test {
protected:
    // Asserts that the three identifiers were made, plays a token with Everyone and Users only,
    // and zeroes the call counter.
    void SetUp() override
    {
        ASSERT_TRUE(everyone_.ok && users_.ok && administrators_.ok);
        PlayGroups();
        g_tokenInformationCalls = 0;
    }
    void PlayGroups()
    {
        g_groups = {{everyone_.get(), SE_GROUP_MANDATORY | SE_GROUP_ENABLED},
                    {users_.get(), SE_GROUP_MANDATORY | SE_GROUP_ENABLED}};
    }
    // Administrators is appended after the two base groups, so it is always the last entry.
    void PlayGroupsWithAdministrators(DWORD attributes)
    {
        PlayGroups();
        g_groups.push_back({administrators_.get(), attributes});
    }

    // Members of the fixture, so the identifiers live for the whole test while g_groups points
    // into them.
    WellKnownSid everyone_{WinWorldSid};
    WellKnownSid users_{WinBuiltinUsersSid};
    WellKnownSid administrators_{WinBuiltinAdministratorsSid};
};

// The gate speaks English from the test library; boxes are captured, not shown.
class Gate : public PlayedToken {
protected:
    // The base setup plays the token first; then the English test library becomes the resource
    // module, so every text comes from it, and the boxes of earlier tests are dropped.
    void SetUp() override
    {
        PlayedToken::SetUp();
        ASSERT_NE(nullptr, english_.get());
        AfxSetResourceHandle(english_.get());
        g_boxes.clear();
    }

    LoadedLibrary english_{TestLibraryPath(L"LangEnglish.dll")};
    // Declared after english_, so it is destroyed first: the saved resource module is restored
    // before the library is freed; messageBox_, declared last, is undone before both.
    ResourceModuleScope resourceModule_;
    // Sends the gate's MessageBoxW to CaptureMessageBoxW; each test asserts active() first, since
    // without it real boxes would be shown.
    ImportOverride messageBox_{"user32.dll", "MessageBoxW", reinterpret_cast<const void*>(&CaptureMessageBoxW)};
};

}  // namespace

// No override: under Wine the process token itself holds Administrators.
TEST(Administrator, WinesOwnTokenHoldsAdministrators)
{
    EXPECT_TRUE(IsUserAdministrator());
}

TEST_F(PlayedToken, GroupsWithoutAdministratorsAreNotEnough)
{
    OVERRIDE_IMPORT(tokenInformation, "advapi32.dll", GetTokenInformation, &FakeGetTokenInformation);
    EXPECT_FALSE(IsUserAdministrator());
}

TEST_F(PlayedToken, AdministratorsCountWhateverTheirAttributes)
{
    // Deny-only, enabled and no attributes at all each count, so IsUserAdministrator looks at the
    // group's presence only.
    for (DWORD attributes : {DWORD(SE_GROUP_USE_FOR_DENY_ONLY), DWORD(SE_GROUP_ENABLED), DWORD(0)}) {
        SCOPED_TRACE(attributes);
        PlayGroupsWithAdministrators(attributes);
        // Overridden inside the loop, after PlayGroupsWithAdministrators has set the list for this
        // pass.
        OVERRIDE_IMPORT(tokenInformation, "advapi32.dll", GetTokenInformation, &FakeGetTokenInformation);
        EXPECT_TRUE(IsUserAdministrator());
    }
}

TEST_F(PlayedToken, EveryFailureReadsAsNoAdministrator)
{
    // Administrators is played enabled, so in each block only the refused call can make the answer
    // false.
    PlayGroupsWithAdministrators(SE_GROUP_ENABLED);
    {
        OVERRIDE_IMPORT(openToken, "advapi32.dll", OpenProcessToken, &RefuseOpenProcessToken);
        EXPECT_FALSE(IsUserAdministrator()) << "token not opened";
    }
    {
        OVERRIDE_IMPORT(tokenInformation, "advapi32.dll", GetTokenInformation, &RefuseGetTokenInformation);
        EXPECT_FALSE(IsUserAdministrator()) << "group list size not told";
    }
    {
        OVERRIDE_IMPORT(tokenInformation, "advapi32.dll", GetTokenInformation, &RefuseSecondGetTokenInformation);
        EXPECT_FALSE(IsUserAdministrator()) << "group list not read";
        // Exactly two calls: the size query answered, then the refused read.
        EXPECT_EQ(2, g_tokenInformationCalls);
    }
    {
        OVERRIDE_IMPORT(tokenInformation, "advapi32.dll", GetTokenInformation, &FakeGetTokenInformation);
        OVERRIDE_IMPORT(allocateSid, "advapi32.dll", AllocateAndInitializeSid, &RefuseAllocateAndInitializeSid);
        // Groups are played, so only the refused identifier creation turns the answer false.
        EXPECT_FALSE(IsUserAdministrator()) << "Administrators identifier not made";
    }
}

// The real token passes both the elevation reading and the console gate.
TEST(Administrator, WinesOwnTokenHasTheGroupInEffect)
{
    EXPECT_TRUE(IsElevatedAdministrator());
    EXPECT_EQ(EnvironmentRefusal::kNone, CheckElevatedEnvironmentQuietly());
}

// The console program's gate wants the Administrators group in effect; the wizard's gate (which
// Windows elevates on its way in) keeps counting the group whatever its attributes.
TEST_F(PlayedToken, TheConsoleGateWantsTheGroupInEffectAndTheTokenElevated)
{
    struct Case {
        const char* what;
        bool withAdministrators;
        DWORD attributes;
        int elevation;  // -1: the call fails
        EnvironmentRefusal console;
    } cases[] = {
        {"elevated administrator", true, SE_GROUP_MANDATORY | SE_GROUP_ENABLED | SE_GROUP_OWNER, 1,
         EnvironmentRefusal::kNone},
        {"SYSTEM on a Windows without the elevation reading", true, SE_GROUP_ENABLED, -1, EnvironmentRefusal::kNone},
        {"filtered administrator: deny only, not elevated", true, SE_GROUP_MANDATORY | SE_GROUP_USE_FOR_DENY_ONLY, 0,
         EnvironmentRefusal::kNotElevated},
        {"deny only although the token says elevated", true, SE_GROUP_USE_FOR_DENY_ONLY | SE_GROUP_ENABLED, 1,
         EnvironmentRefusal::kNotElevated},
        {"present but not enabled", true, SE_GROUP_MANDATORY, -1, EnvironmentRefusal::kNotElevated},
        {"enabled but the token not elevated", true, SE_GROUP_ENABLED, 0, EnvironmentRefusal::kNotElevated},
        {"no administrator", false, 0, 1, EnvironmentRefusal::kNotAdministrator},
    };
    // Example: "present but not enabled" plays Administrators with SE_GROUP_MANDATORY alone and a
    // failing elevation reading; the console gate answers kNotElevated while the wizard's gate
    // still passes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withAdministrators)
            PlayGroupsWithAdministrators(c.attributes);
        else
            PlayGroups();
        // Reset to -1 after the loop, so later tests see a failing elevation reading again.
        g_elevation = c.elevation;
        OVERRIDE_IMPORT(tokenInformation, "advapi32.dll", GetTokenInformation, &FakeTokenWithElevation);
        EXPECT_EQ(c.console, CheckElevatedEnvironmentQuietly());
        // Holds for every case: neither attributes nor elevation change the wizard's reading of
        // the group.
        EXPECT_EQ(c.withAdministrators, IsUserAdministrator()) << "the wizard's gate as it was";
        // CheckEnvironmentQuietly refuses only when the group is absent.
        EXPECT_EQ(c.withAdministrators ? EnvironmentRefusal::kNone : EnvironmentRefusal::kNotAdministrator,
                  CheckEnvironmentQuietly());
    }
    g_elevation = -1;
}

TEST_F(Gate, AdministratorOnNtGoesOnWithoutAMessage)
{
    ASSERT_TRUE(messageBox_.active());
    // Real token on an NT system: no box, even with Arabic chosen.
    EXPECT_TRUE(CheckEnvironment(kOwner, L"Arabic"));
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Gate, NoAdministratorIsToldSoRightToLeftOnlyInArabic)
{
    ASSERT_TRUE(messageBox_.active());
    // Plays groups without Administrators, so each row is refused.
    OVERRIDE_IMPORT(tokenInformation, "advapi32.dll", GetTokenInformation, &FakeGetTokenInformation);
    struct Row {
        const wchar_t* language;
        UINT style;
    };
    // Only the exact name "Arabic" adds the extra style bits; "Hebrew", lower-case "arabic" and an
    // empty name give plain MB_OK.
    const Row rows[] = {
        {L"English", MB_OK},
        {L"Arabic", MB_OK | 0x180000},
        {L"Hebrew", MB_OK},
        {L"arabic", MB_OK},
        {L"", MB_OK},
    };
    for (const Row& row : rows) {
        // Narrows each wide character on its own, which keeps these ASCII names readable in the
        // trace.
        SCOPED_TRACE(std::string(row.language, row.language + wcslen(row.language)));
        g_boxes.clear();
        EXPECT_FALSE(CheckEnvironment(kOwner, row.language));
        // Asserted, not expected, so g_boxes[0] is only read when one box exists.
        ASSERT_EQ(1u, g_boxes.size());
        EXPECT_EQ(kOwner, g_boxes[0].owner);
        EXPECT_EQ(L"You must have administrator rights to install driver.", g_boxes[0].text);
        EXPECT_EQ(L"Vellix Test Suite", g_boxes[0].caption);
        EXPECT_EQ(row.style, g_boxes[0].style);
    }
}

TEST_F(Gate, NonNtPlatformIsRefusedWithoutRightToLeft)
{
    ASSERT_TRUE(messageBox_.active());
    // The platform refusal applies even with Arabic chosen, and its box carries no extra style
    // bits.
    OVERRIDE_IMPORT(version, "kernel32.dll", GetVersionExW, &PlayWindows98);
    EXPECT_FALSE(CheckEnvironment(kOwner, L"Arabic"));
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(L"This setup wizard can't support Windows 98.", g_boxes[0].text);
    EXPECT_EQ(L"Vellix Test Suite", g_boxes[0].caption);
    EXPECT_EQ(UINT(MB_OK), g_boxes[0].style);
}

TEST_F(Gate, MissingTextsShowEmpty)
{
    ASSERT_TRUE(messageBox_.active());
    // A library without these texts; the box shows empty strings rather than "(null)", so the gate
    // passes empty text, not null.
    LoadedLibrary noTexts(TestLibraryPath(L"Kvrsrc64.dll"));
    ASSERT_NE(nullptr, noTexts.get());
    AfxSetResourceHandle(noTexts.get());
    OVERRIDE_IMPORT(tokenInformation, "advapi32.dll", GetTokenInformation, &FakeGetTokenInformation);
    EXPECT_FALSE(CheckEnvironment(kOwner, L"English"));
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(L"", g_boxes[0].text);
    EXPECT_EQ(L"", g_boxes[0].caption);
}
