// Every binary the suite ships carries a version resource, read back the way Explorer and the
// deployment engines read it (GetFileVersionInfoW, VerQueryValueW) from the files in build/out.
#include "platform_state.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The build's version (the project's, handed in by CMake) as the four numbers and the text.
constexpr WORD kVersion[4] = {SUITE_VERSION_PARTS};
// The text form of the version, which both the FileVersion and ProductVersion strings must equal
// exactly.
const wchar_t kVersionText[] = SUITE_VERSION_TEXT;

// One shipped binary, with the dwFileType its fixed version info must declare: VFT_APP for the
// executables, VFT_DLL for the libraries.
struct Shipped {
    const wchar_t* file;
    DWORD fileType;
};

const Shipped kShipped[] = {
    {L"Uninstall.exe", VFT_APP},        {L"UninstallQuiet.exe", VFT_APP}, {L"UninstallEnglish.dll", VFT_DLL},
    {L"UninstallArabic.dll", VFT_DLL}, {L"Kvrsrc64.dll", VFT_DLL},       {L"VxDIFxAPI.dll", VFT_DLL},
};

// The test executable's folder with SHIP_DIR_FROM_TEST appended; each binary's name is joined to
// it with a backslash.
std::wstring ShipFolder() { return ExecutableFolder() + SHIP_DIR_FROM_TEST; }

// Reads only the US English, Unicode string table (language 0x0409, code page 1200 = 0x04B0). A
// failed query gives "(missing)", which never equals the expected texts below.
std::wstring StringValue(const std::vector<BYTE>& data, const wchar_t* name)
{
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), path.c_str(), &value, &length) || value == nullptr)
        return L"(missing)";
    // Copies up to the terminating null; the reported length is not used.
    return std::wstring(static_cast<const wchar_t*>(value));
}

}  // namespace

TEST(VersionResources, EveryShippedBinaryCarriesTheProductsVersionAndItsOwnDescription)
{
    // Holds every description seen so far, so a second binary with the same description fails its
    // insert.
    std::set<std::wstring> descriptions;
    for (const Shipped& shipped : kShipped) {
        SCOPED_TRACE(Narrow(shipped.file));
        std::wstring path = ShipFolder() + L"\\" + shipped.file;
        ASSERT_TRUE(FileExists(path)) << Narrow(path);
        DWORD ignored = 0;
        // A size of zero means the file has no version resource; GetLastError gives the reason.
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
        std::vector<BYTE> data(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedLength = 0;
        // The root path "\\" yields a pointer into data, valid only while data lives.
        ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength));
        ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), fixedLength);
        EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
        const DWORD high = MAKELONG(kVersion[1], kVersion[0]);
        const DWORD low = MAKELONG(kVersion[3], kVersion[2]);
        EXPECT_EQ(high, fixed->dwFileVersionMS);
        EXPECT_EQ(low, fixed->dwFileVersionLS);
        EXPECT_EQ(high, fixed->dwProductVersionMS);
        EXPECT_EQ(low, fixed->dwProductVersionLS);
        EXPECT_EQ(shipped.fileType, fixed->dwFileType);

        struct {
            WORD language;
            WORD codePage;
        }* translation = nullptr;
        UINT translationLength = 0;
        ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                   &translationLength));
        // The translation block must hold at least one 4-byte language and code-page pair; only
        // the first pair is checked.
        ASSERT_GE(translationLength, 4u);
        EXPECT_EQ(0x0409, translation->language);
        EXPECT_EQ(1200, translation->codePage);

        EXPECT_EQ(L"Vellix Printer Suite", StringValue(data, L"ProductName"));
        EXPECT_EQ(L"Vellix", StringValue(data, L"CompanyName"));
        EXPECT_EQ(kVersionText, StringValue(data, L"FileVersion"));
        EXPECT_EQ(kVersionText, StringValue(data, L"ProductVersion"));
        // Compared case-sensitively with the name in kShipped.
        EXPECT_EQ(shipped.file, StringValue(data, L"OriginalFilename"));
        std::wstring description = StringValue(data, L"FileDescription");
        EXPECT_NE(L"(missing)", description);
        EXPECT_TRUE(descriptions.insert(description).second) << "two binaries share the description "
                                                             << Narrow(description);
    }
}
