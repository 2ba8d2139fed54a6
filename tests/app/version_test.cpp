// Classification of the running Windows and the family tag, with the version reading
// replaced so that every Windows of the table can be played.
#include "app/environment_probe.h"
#include "import_override.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One Windows release as the faked version reading and system metrics report it to the code under
// test.
struct WindowsRelease {
    const char* name;
    DWORD platform;
    DWORD major;
    DWORD minor;
    BYTE productType;
    int serverR2;         // what GetSystemMetrics(SM_SERVERR2) answers
    bool extendedFails;   // the OSVERSIONINFOEXW reading is refused
    bool basicFails;      // the OSVERSIONINFOW reading is refused too
};

constexpr BYTE kWorkstation = VER_NT_WORKSTATION;
constexpr BYTE kServer = VER_NT_SERVER;
constexpr BYTE kDomainController = VER_NT_DOMAIN_CONTROLLER;
constexpr DWORD kNt = VER_PLATFORM_WIN32_NT;

// State shared by the fakes and the fixture. Play sets it before each probe.
WindowsRelease g_release;
// The struct size of each request, in call order, so the fallback from the extended to the basic
// struct can be checked.
std::vector<DWORD> g_sizesAsked;
// The real function, so that every metric other than SM_SERVERR2 still gives real answers.
int(WINAPI* g_realGetSystemMetrics)(int) = nullptr;

BOOL WINAPI FakeGetVersionExW(OSVERSIONINFOW* info)
{
    // The size is recorded before any refusal, so a refused call is counted too.
    g_sizesAsked.push_back(info->dwOSVersionInfoSize);
    // The extended struct is 284 bytes and the basic one 276, the two sizes expected in
    // g_sizesAsked.
    bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW);
    if ((extended && g_release.extendedFails) || (!extended && g_release.basicFails)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwPlatformId = g_release.platform;
    info->dwMajorVersion = g_release.major;
    info->dwMinorVersion = g_release.minor;
    info->dwBuildNumber = 1234;
    if (extended)
        reinterpret_cast<OSVERSIONINFOEXW*>(info)->wProductType = g_release.productType;
    return TRUE;
}

int WINAPI FakeGetSystemMetrics(int index)
{
    // Only SM_SERVERR2 is played; every other index goes to the saved original.
    return index == SM_SERVERR2 ? g_release.serverR2 : g_realGetSystemMetrics(index);
}

// Builds the trace line expected after classification by filling kTraceVersionFormat with code,
// platform, major and minor in that order.
std::wstring VersionTraceLine(VersionCode code, const WindowsRelease& release)
{
    wchar_t line[256];
    swprintf(line, 256, kTraceVersionFormat, static_cast<unsigned>(code), static_cast<unsigned>(release.platform),
             static_cast<unsigned>(release.major), static_cast<unsigned>(release.minor));
    return line;
}

// Plays each release in turn: construct, then set g_release before each probe.
class PlayedWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The original is taken before the fake can be called, because FakeGetSystemMetrics
        // forwards through it.
        g_realGetSystemMetrics = systemMetrics_.original<int(WINAPI*)(int)>();
        ASSERT_TRUE(versionReading_.active());
        ASSERT_TRUE(systemMetrics_.active());
    }
    void Play(const WindowsRelease& release)
    {
        g_release = release;
        g_sizesAsked.clear();
    }

    ImportOverride versionReading_{"kernel32.dll", "GetVersionExW", reinterpret_cast<const void*>(&FakeGetVersionExW)};
    ImportOverride systemMetrics_{"user32.dll", "GetSystemMetrics", reinterpret_cast<const void*>(&FakeGetSystemMetrics)};
};

}  // namespace

TEST_F(PlayedWindows, EveryReleaseGetsItsCodeAndTracesIt)
{
    struct Row {
        WindowsRelease release;
        VersionCode expected;
    };
    // Where extendedFails is set, no product type is known. 5.2 with the R2 metric at 1 then gives
    // 8, not 12; 6.0 gives 0; and 6.1 gives 13, the same as the server rows.
    const Row rows[] = {
        {{"XP", kNt, 5, 1, kWorkstation, 0, false, false}, 7},
        {{"XP x64", kNt, 5, 2, kWorkstation, 0, false, false}, 14},
        {{"Server 2003 R2", kNt, 5, 2, kServer, 1, false, false}, 12},
        {{"Server 2003", kNt, 5, 2, kServer, 0, false, false}, 8},
        {{"5.2 without product type", kNt, 5, 2, kWorkstation, 1, true, false}, 8},
        {{"Vista", kNt, 6, 0, kWorkstation, 0, false, false}, 9},
        {{"Server 2008", kNt, 6, 0, kServer, 0, false, false}, 10},
        {{"6.0 without product type", kNt, 6, 0, kWorkstation, 0, true, false}, 0},
        {{"Windows 7", kNt, 6, 1, kWorkstation, 0, false, false}, 11},
        {{"Server 2008 R2", kNt, 6, 1, kServer, 0, false, false}, 13},
        {{"Server 2008 R2 domain controller", kNt, 6, 1, kDomainController, 0, false, false}, 13},
        {{"6.1 without product type", kNt, 6, 1, kWorkstation, 0, true, false}, 13},
        {{"Windows 8", kNt, 6, 2, kWorkstation, 0, false, false}, 15},
        {{"Server 2012", kNt, 6, 2, kServer, 0, false, false}, 16},
        {{"Windows 8.1", kNt, 6, 3, kWorkstation, 0, false, false}, 17},
        {{"Server 2012 R2", kNt, 6, 3, kServer, 0, false, false}, 18},
        {{"Windows 10", kNt, 10, 0, kWorkstation, 0, false, false}, 19},
        {{"Server 2016", kNt, 10, 0, kServer, 0, false, false}, 20},
        {{"Windows 2000", kNt, 5, 0, kWorkstation, 0, false, false}, 0},
        {{"6.4", kNt, 6, 4, kWorkstation, 0, false, false}, 0},
        {{"Windows 98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0, 0, false, false}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.release.name);
        Play(row.release);
        TraceRecorder trace;
        // Starting from 99 shows the code is written on every path, including the rows that expect
        // 0.
        VersionCode code = 99;
        EXPECT_EQ(0, GetWindowsVersionCode(code));
        EXPECT_EQ(row.expected, code);
        // The extended size is always asked first. 276 follows only when that request is refused.
        std::vector<DWORD> expectedSizes = {284};
        if (row.release.extendedFails)
            expectedSizes.push_back(276);
        EXPECT_EQ(expectedSizes, g_sizesAsked);
        EXPECT_EQ((std::vector<std::wstring>{kTraceVersionProbe, VersionTraceLine(row.expected, row.release)}),
                  trace.Lines());
    }
}

// With both readings refused, the result is 2 and the code is 0, and neither trace line is
// written.
TEST_F(PlayedWindows, NoReadingGivesCodeZeroAndResultTwoWithoutTrace)
{
    Play({"unreadable", kNt, 6, 1, kWorkstation, 0, true, true});
    TraceRecorder trace;
    VersionCode code = 99;
    EXPECT_EQ(2, GetWindowsVersionCode(code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ((std::vector<DWORD>{284, 276}), g_sizesAsked);
    EXPECT_TRUE(trace.Lines().empty());
}

// Rows that classify to code 0, such as 5.0 or an unreadable version, also get the Nt6 tag.
TEST_F(PlayedWindows, FamilyTagIsXpForXpAndServer2003AndNt6ForEverythingElse)
{
    struct Row {
        WindowsRelease release;
        const wchar_t* tag;
    };
    const Row rows[] = {
        {{"XP", kNt, 5, 1, kWorkstation, 0, false, false}, kFamilyTagXp},
        {{"XP x64", kNt, 5, 2, kWorkstation, 0, false, false}, kFamilyTagXp},
        {{"Server 2003", kNt, 5, 2, kServer, 0, false, false}, kFamilyTagXp},
        {{"Server 2003 R2", kNt, 5, 2, kServer, 1, false, false}, kFamilyTagXp},
        {{"Vista", kNt, 6, 0, kWorkstation, 0, false, false}, kFamilyTagNt6},
        {{"Server 2008 R2", kNt, 6, 1, kServer, 0, false, false}, kFamilyTagNt6},
        {{"Windows 10", kNt, 10, 0, kWorkstation, 0, false, false}, kFamilyTagNt6},
        {{"Windows 2000 (code 0)", kNt, 5, 0, kWorkstation, 0, false, false}, kFamilyTagNt6},
        {{"unreadable (code 0)", kNt, 5, 1, kWorkstation, 0, true, true}, kFamilyTagNt6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.release.name);
        Play(row.release);
        // The prefix already in the buffer is expected to stay, so GetOsFamilyTag appends rather
        // than overwrites.
        wchar_t text[64] = L"Drivers\\";
        GetOsFamilyTag(text, 64);
        EXPECT_EQ(std::wstring(L"Drivers\\") + row.tag, text);
    }
}

// Of 8 slots, "Dir\\" takes 4 and the terminator 1, which leaves 3 for the tag: 4 + 3 + 1 = 8.
TEST_F(PlayedWindows, FamilyTagIsCutAtTheCallersCapacity)
{
    Play({"Windows 7", kNt, 6, 1, kWorkstation, 0, false, false});
    wchar_t text[8] = L"Dir\\";
    GetOsFamilyTag(text, 8);
    EXPECT_EQ(std::wstring(L"Dir\\") + std::wstring(kFamilyTagNt6).substr(0, 3), text);
}

// With nothing replaced, the real system must classify to a code between 9 and 20, and the probe
// line must be traced.
TEST(RealWindows, WineIsClassifiedAsAnNtRelease)
{
    TraceRecorder trace;
    VersionCode code = 0;
    EXPECT_EQ(0, GetWindowsVersionCode(code));
    EXPECT_GE(code, 9u);
    EXPECT_LE(code, 20u);
    EXPECT_EQ(0, trace.Find(kTraceVersionProbe));
}
