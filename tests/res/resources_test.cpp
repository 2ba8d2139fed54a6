// The resources as the program meets them: the language libraries and the driver picture
// library where they ship, and the executable's own resources (linked into this test
// executable). Strings are read with the loader, pictures loaded as bitmaps, and the dialog
// templates created as real windows.
#include "app/constants.h"
#include "platform_state.h"
#include "res/resource_ids.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Modules under test

enum class Module { English, Arabic, DriverPictures, Executable };

const wchar_t* ModuleFile(Module m)
{
    switch (m) {
    case Module::English: return L"UninstallEnglish.dll";
    case Module::Arabic: return L"UninstallArabic.dll";
    case Module::DriverPictures: return L"Kvrsrc64.dll";
    case Module::Executable: return nullptr;
    }
    return nullptr;
}

std::string ModuleName(const testing::TestParamInfo<Module>& info)
{
    switch (info.param) {
    case Module::English: return "English";
    case Module::Arabic: return "Arabic";
    case Module::DriverPictures: return "Kvrsrc64";
    case Module::Executable: return "Executable";
    }
    return "Unknown";
}

// Loaded the way the program loads them (plain LoadLibraryW, entry point and all), once.
HMODULE ModuleHandle(Module m)
{
    static std::map<Module, HMODULE> loaded;
    if (m == Module::Executable)
        return GetModuleHandleW(nullptr);
    auto it = loaded.find(m);
    if (it != loaded.end())
        return it->second;
    std::wstring path = ExecutableFolder() + SHIP_DIR_FROM_TEST + L"\\" + ModuleFile(m);
    HMODULE h = LoadLibraryW(path.c_str());
    loaded[m] = h;
    return h;
}

// ---------------------------------------------------------------------------------------
// Strings

// The whole entry, or nothing when the id is missing (LoadStringW with a zero-size buffer
// hands out the resource's own text, not cut to any buffer).
bool FindString(HMODULE module, UINT id, std::wstring* text)
{
    const wchar_t* p = nullptr;
    int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&p), 0);
    if (length <= 0 || p == nullptr)
        return false;
    text->assign(p, static_cast<size_t>(length));
    return true;
}

enum class Shown {
    Control,  // set as a control's text: no escape processing, so no "\n" escape may be in it
    Message,  // through the text look-up (message boxes, the shortcut name)
};

struct StringCase {
    UINT id;
    Shown shown;
    size_t maxLength;  // the smallest buffer that any caller reads it into, terminator excluded
};

// The gate reads 156, 168 and 308 into 256-character buffers; the text look-up cuts
// everything at 511 characters.
const StringCase kStrings[] = {
    {IDS_SUITE_NAME, Shown::Message, 255},
    {IDS_CANCEL, Shown::Control, 511},
    {IDS_WINDOWS_98_UNSUPPORTED, Shown::Message, 255},
    {IDS_REMOVE_SELECTED, Shown::Control, 511},
    {IDS_UNINSTALL_ALL, Shown::Control, 511},
    {IDS_COLUMN_PRINTER, Shown::Control, 511},
    {IDS_FINISH, Shown::Control, 511},
    {IDS_RESTART_QUESTION, Shown::Message, 511},
    {IDS_COLUMN_PORT, Shown::Control, 511},
    {IDS_CONFIRM_CAPTION, Shown::Control, 511},
    {IDS_SCAN_TOOL_SHORTCUT, Shown::Message, 127},
    {IDS_SCANNER_APP_RUNNING, Shown::Message, 511},
    {IDS_PRINTER_IN_USE, Shown::Message, 511},
    {IDS_NEED_ADMINISTRATOR, Shown::Message, 255},
    {IDS_CLOSE_QUESTION, Shown::Message, 511},
    {IDS_PROGRESS_STATUS, Shown::Control, 511},
    {IDS_COMPLETE_MESSAGE, Shown::Control, 511},
};

bool HasArabicLetter(const std::wstring& text)
{
    return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0x0600 && c <= 0x06FF; });
}

class LanguageStrings : public testing::TestWithParam<Module> {};

TEST_P(LanguageStrings, EveryEntryIsPresentAndFitsHowItIsShown)
{
    HMODULE module = ModuleHandle(GetParam());
    ASSERT_NE(nullptr, module);
    for (const StringCase& c : kStrings) {
        SCOPED_TRACE(testing::Message() << "string " << c.id);
        std::wstring text;
        ASSERT_TRUE(FindString(module, c.id, &text));
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), c.maxLength);
        // UTF-8 read in a single-byte code page turns into Latin-1 letters (\u00d8\u00a7 and
        // the like); none of the texts has any.
        EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](wchar_t ch) { return ch >= 0x80 && ch <= 0xFF; }))
            << Narrow(text);
        if (c.shown == Shown::Control) {
            EXPECT_EQ(std::wstring::npos, text.find(kTextEscape)) << Narrow(text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, LanguageStrings,
                         testing::Values(Module::English, Module::Arabic, Module::Executable), ModuleName);

class EnglishStrings : public testing::TestWithParam<Module> {};

TEST_P(EnglishStrings, FixedTextsAreExact)
{
    const struct {
        UINT id;
        const wchar_t* text;
    } fixed[] = {
        {IDS_WINDOWS_98_UNSUPPORTED, L"This setup wizard can't support Windows 98."},
        {IDS_SCAN_TOOL_SHORTCUT, L"vellix scan tool"},
        {IDS_PRINTER_IN_USE, L"The printer is currently in use and can't be uninstalled."},
        {IDS_NEED_ADMINISTRATOR, L"You must have administrator rights to install driver."},
        {IDS_CANCEL, L"Cancel"},
        {IDS_REMOVE_SELECTED, L"Remove Selected"},
        {IDS_UNINSTALL_ALL, L"Uninstall All"},
        {IDS_COLUMN_PRINTER, L"Printer"},
        {IDS_COLUMN_PORT, L"Port"},
        {IDS_FINISH, L"Finish"},
    };
    HMODULE module = ModuleHandle(GetParam());
    ASSERT_NE(nullptr, module);
    for (const auto& f : fixed) {
        std::wstring text;
        ASSERT_TRUE(FindString(module, f.id, &text)) << f.id;
        EXPECT_EQ(f.text, text) << f.id;
    }
}

TEST_P(EnglishStrings, LineBreaksAreWhereEachPathExpectsThem)
{
    HMODULE module = ModuleHandle(GetParam());
    std::wstring restart, caption;
    ASSERT_TRUE(FindString(module, IDS_RESTART_QUESTION, &restart));
    ASSERT_TRUE(FindString(module, IDS_CONFIRM_CAPTION, &caption));
    // The message box text carries the two-character escape, stored as a backslash and an n.
    EXPECT_NE(std::wstring::npos, restart.find(kTextEscape));
    EXPECT_EQ(std::wstring::npos, restart.find(L'\n'));
    // The label text carries a real line break and the title placeholder.
    EXPECT_NE(std::wstring::npos, caption.find(L"\r\n"));
    EXPECT_NE(std::wstring::npos, caption.find(kTitlePlaceholder));
}

INSTANTIATE_TEST_SUITE_P(Libraries, EnglishStrings, testing::Values(Module::English, Module::Executable),
                         ModuleName);

TEST(ArabicStrings, TextsAreArabicAndSurvivedTheResourceCompiler)
{
    HMODULE module = ModuleHandle(Module::Arabic);
    ASSERT_NE(nullptr, module);
    for (const StringCase& c : kStrings) {
        std::wstring text;
        ASSERT_TRUE(FindString(module, c.id, &text)) << c.id;
        if (c.id == IDS_SCAN_TOOL_SHORTCUT)
            EXPECT_EQ(L"vellix scan tool", text);  // the shortcut's name is the product's own
        else
            EXPECT_TRUE(HasArabicLetter(text)) << c.id;
    }
    std::wstring printer;
    ASSERT_TRUE(FindString(module, IDS_COLUMN_PRINTER, &printer));
    EXPECT_EQ(L"\u0627\u0644\u0637\u0627\u0628\u0639\u0629", printer);
}

// ---------------------------------------------------------------------------------------
// Pictures

const UINT kBitmaps[] = {IDB_PROGRESS_BACKGROUND, IDB_BUTTON_NORMAL,   IDB_BUTTON_PRESSED,
                         IDB_BUTTON_HOVER,        IDB_BUTTON_DISABLED, IDB_CONFIRM_BACKGROUND};

struct Picture {
    HBITMAP handle = nullptr;
    DIBSECTION dib{};
    explicit Picture(HMODULE module, UINT id)
    {
        handle = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        if (handle && GetObjectW(handle, sizeof(dib), &dib) != sizeof(dib))
            dib = DIBSECTION{};
    }
    ~Picture()
    {
        if (handle)
            DeleteObject(handle);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    int Width() const { return dib.dsBm.bmWidth; }
    int Height() const { return dib.dsBm.bmHeight; }
    // Brightness 0..1 of the pixel at (x, y), top row 0 (24-bit, bottom-up rows).
    double Brightness(int x, int y) const
    {
        const BYTE* bits = static_cast<const BYTE*>(dib.dsBm.bmBits);
        const BYTE* p = bits + static_cast<size_t>(Height() - 1 - y) * dib.dsBm.bmWidthBytes + x * 3;
        return (0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]) / 255.0;
    }
};

class Pictures : public testing::TestWithParam<Module> {};

// Every module that a page may take its pictures from holds all six, as drawn at build time.
TEST_P(Pictures, EveryBitmapIsPresentAsDrawn)
{
    HMODULE module = ModuleHandle(GetParam());
    ASSERT_NE(nullptr, module);
    for (UINT id : kBitmaps) {
        SCOPED_TRACE(testing::Message() << "bitmap " << id);
        Picture here(module, id), drawn(ModuleHandle(Module::DriverPictures), id);
        ASSERT_NE(nullptr, here.handle);
        ASSERT_NE(nullptr, drawn.handle);
        EXPECT_EQ(24, here.dib.dsBm.bmBitsPixel);
        EXPECT_EQ(drawn.Width(), here.Width());
        EXPECT_EQ(drawn.Height(), here.Height());
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, Pictures,
                         testing::Values(Module::English, Module::Arabic, Module::DriverPictures, Module::Executable),
                         ModuleName);

TEST(ButtonFaces, HoverIsLighterPressedDarkerDisabledGrey)
{
    HMODULE module = ModuleHandle(Module::DriverPictures);
    auto mean = [&](UINT id, double* saturation) {
        Picture p(module, id);
        double sum = 0, sat = 0;
        int n = 0;
        const BYTE* bits = static_cast<const BYTE*>(p.dib.dsBm.bmBits);
        for (int y = p.Height() / 4; y < p.Height() * 3 / 4; ++y)
            for (int x = p.Width() / 4; x < p.Width() * 3 / 4; ++x, ++n) {
                sum += p.Brightness(x, y);
                const BYTE* px = bits + static_cast<size_t>(p.Height() - 1 - y) * p.dib.dsBm.bmWidthBytes + x * 3;
                sat += (std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]})) / 255.0;
            }
        if (saturation)
            *saturation = sat / n;
        return sum / n;
    };
    double normal = mean(IDB_BUTTON_NORMAL, nullptr), pressed = mean(IDB_BUTTON_PRESSED, nullptr);
    double hoverSaturation = 0, disabledSaturation = 0;
    double hover = mean(IDB_BUTTON_HOVER, &hoverSaturation), disabled = mean(IDB_BUTTON_DISABLED, &disabledSaturation);
    EXPECT_GE(hover, normal - 0.02);
    EXPECT_LT(pressed, normal - 0.03);
    EXPECT_LT(disabledSaturation, 0.03);
    EXPECT_GT(hoverSaturation, disabledSaturation);
    EXPECT_GT(disabled, 0.85);  // black captions stay readable on every face
    EXPECT_GT(pressed, 0.7);
}

// ---------------------------------------------------------------------------------------
// Icon and manifest of the executable

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width, height, colorCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInRes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

const void* ResourceData(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD* size)
{
    HRSRC info = FindResourceW(module, name, type);
    if (!info)
        return nullptr;
    HGLOBAL data = LoadResource(module, info);
    *size = SizeofResource(module, info);
    return data ? LockResource(data) : nullptr;
}

TEST(ProgramIcon, HoldsSmallMediumAndLargeImagesWithAlpha)
{
    HMODULE module = ModuleHandle(Module::Executable);
    DWORD size = 0;
    auto group = static_cast<const BYTE*>(ResourceData(module, MAKEINTRESOURCEW(IDI_APP), RT_GROUP_ICON, &size));
    ASSERT_NE(nullptr, group);
    auto header = reinterpret_cast<const GroupIconHeader*>(group);
    ASSERT_EQ(size, sizeof(GroupIconHeader) + header->count * sizeof(GroupIconEntry));
    std::vector<int> sizes;
    for (WORD i = 0; i < header->count; ++i) {
        auto entry = reinterpret_cast<const GroupIconEntry*>(group + sizeof(GroupIconHeader)) + i;
        sizes.push_back(entry->width);
        EXPECT_EQ(32, entry->bitCount);
        DWORD bytes = 0;
        auto image = static_cast<const BYTE*>(ResourceData(module, MAKEINTRESOURCEW(entry->id), RT_ICON, &bytes));
        ASSERT_NE(nullptr, image);
        HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image), bytes, TRUE, 0x00030000, entry->width,
                                              entry->height, LR_DEFAULTCOLOR);
        EXPECT_NE(nullptr, icon) << entry->width;
        if (icon)
            DestroyIcon(icon);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ((std::vector<int>{16, 32, 48}), sizes);
    // What the host does with it.
    HICON loaded = LoadIconW(module, MAKEINTRESOURCEW(IDI_APP));
    EXPECT_NE(nullptr, loaded);
}

TEST(ProgramManifest, ParsesAndDeclaresWhatTheProgramReliesOn)
{
    HMODULE module = ModuleHandle(Module::Executable);
    DWORD size = 0;
    auto text = static_cast<const char*>(
        ResourceData(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST, &size));
    ASSERT_NE(nullptr, text);
    std::string manifest(text, size);
    for (const char* required :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"requireAdministrator\"",
          "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
          "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", ">true</dpiAware>"})
        EXPECT_NE(std::string::npos, manifest.find(required)) << required;

    // The loader accepts it as an activation context...
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(module, path, MAX_PATH);
    ACTCTXW context{};
    context.cbSize = sizeof(context);
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path;
    context.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE handle = CreateActCtxW(&context);
    EXPECT_NE(INVALID_HANDLE_VALUE, handle) << GetLastError();
    if (handle != INVALID_HANDLE_VALUE)
        ReleaseActCtx(handle);

    // ... and the process started with it took the common controls from the side-by-side
    // assembly of version 6, not the system folder's version 5.
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(nullptr, comctl);
    wchar_t comctlPath[MAX_PATH] = {};
    GetModuleFileNameW(comctl, comctlPath, MAX_PATH);
    std::wstring lower = comctlPath;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    EXPECT_NE(std::wstring::npos, lower.find(L"\\winsxs\\")) << Narrow(comctlPath);
    EXPECT_NE(std::wstring::npos, lower.find(L"common-controls")) << Narrow(comctlPath);
}

// ---------------------------------------------------------------------------------------
// Dialog templates, created as real windows

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The class as the program registers it: the system dialog class under the private name,
// a class of the executable.
void RegisterPrivateClass()
{
    static bool done = false;
    if (done)
        return;
    WNDCLASSW wc{};
    GetClassInfoW(GetModuleHandleW(nullptr), kBaseWindowClass, &wc);
    wc.lpszClassName = kPrivateWindowClass;
    done = RegisterClassW(&wc) != 0;
}

// Made as the program makes its dialogs: the template from the library that holds it, the
// window an instance of the executable (whose class the host template names).
class Window {
public:
    Window(HMODULE module, UINT templateId, HWND parent)
    {
        DWORD size = 0;
        auto tmpl = static_cast<LPCDLGTEMPLATEW>(ResourceData(module, MAKEINTRESOURCEW(templateId), RT_DIALOG, &size));
        if (tmpl)
            hwnd_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), tmpl, parent, PlainDialogProc, 0);
    }
    ~Window()
    {
        if (hwnd_)
            DestroyWindow(hwnd_);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND Handle() const { return hwnd_; }
    LONG Style() const { return GetWindowLongW(hwnd_, GWL_STYLE); }
    RECT Client() const
    {
        RECT r{};
        GetClientRect(hwnd_, &r);
        return r;
    }

private:
    HWND hwnd_ = nullptr;
};

// The class name without the version prefix that an activation context may add.
std::wstring ClassOf(HWND hwnd)
{
    wchar_t name[256] = {};
    GetClassNameW(hwnd, name, 256);
    std::wstring text = name;
    size_t bang = text.find(L'!');
    return bang == std::wstring::npos ? text : text.substr(bang + 1);
}

bool SameText(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

enum class Kind { PushButton, Label, List, ProgressBar };

struct ControlCase {
    int id;
    Kind kind;
};

struct PageCase {
    UINT templateId;
    UINT background;
    std::vector<ControlCase> controls;
};

const PageCase kPages[] = {
    {IDD_CONFIRM_PAGE,
     IDB_CONFIRM_BACKGROUND,
     {{IDC_CONFIRM_CAPTION, Kind::Label},
      {IDC_PRINTER_LIST, Kind::List},
      {IDOK, Kind::PushButton},
      {IDC_REMOVE_SELECTED, Kind::PushButton},
      {IDCANCEL, Kind::PushButton}}},
    {IDD_PROGRESS_PAGE,
     IDB_PROGRESS_BACKGROUND,
     {{IDC_PROGRESS_STATUS, Kind::Label}, {IDC_PROGRESS_BAR, Kind::ProgressBar}}},
    {IDD_COMPLETE_PAGE,
     IDB_PROGRESS_BACKGROUND,
     {{IDC_COMPLETE_MESSAGE, Kind::Label}, {IDOK, Kind::PushButton}}},
};

void ExpectControlOfKind(HWND control, Kind kind)
{
    std::wstring cls = ClassOf(control);
    LONG style = GetWindowLongW(control, GWL_STYLE);
    switch (kind) {
    case Kind::PushButton: {
        EXPECT_TRUE(SameText(L"Button", cls)) << Narrow(cls);
        // The skinned button makes it owner-drawn itself and reads check boxes and radio
        // buttons from these bits; the dialog manager may have made it the default button.
        LONG type = style & BS_TYPEMASK;
        EXPECT_TRUE(type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) << type;
        EXPECT_TRUE(style & WS_TABSTOP);
        break;
    }
    case Kind::Label:
        EXPECT_TRUE(SameText(L"Static", cls)) << Narrow(cls);
        EXPECT_EQ(SS_LEFT, style & SS_TYPEMASK);  // word-wrapped, several lines
        EXPECT_TRUE(style & SS_NOPREFIX);           // a suite title with "&" shows as it is
        break;
    case Kind::List:
        EXPECT_TRUE(SameText(WC_LISTVIEWW, cls)) << Narrow(cls);
        EXPECT_EQ(LVS_REPORT, style & LVS_TYPEMASK);
        // Several items may be selected: the page counts the selection itself.
        EXPECT_FALSE(style & LVS_SINGLESEL);
        EXPECT_TRUE(style & WS_TABSTOP);
        break;
    case Kind::ProgressBar:
        EXPECT_TRUE(SameText(PROGRESS_CLASSW, cls)) << Narrow(cls);
        break;
    }
    EXPECT_TRUE(style & WS_VISIBLE);
}

RECT RectInParent(HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class Dialogs : public testing::TestWithParam<Module> {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        RegisterPrivateClass();
    }
    HMODULE module_ = ModuleHandle(GetParam());
};

TEST_P(Dialogs, HostIsAPrivateClassPopupWithoutControls)
{
    ASSERT_NE(nullptr, module_);
    Window host(module_, IDD_HOST, nullptr);
    ASSERT_NE(nullptr, host.Handle()) << GetLastError();
    // A second instance finds the running wizard by this class.
    wchar_t cls[256] = {};
    GetClassNameW(host.Handle(), cls, 256);
    EXPECT_STREQ(kPrivateWindowClass, cls);

    LONG style = host.Style();
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_EQ(WS_CAPTION, style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_CHILD);
    EXPECT_EQ(nullptr, GetWindow(host.Handle(), GW_CHILD));
}

// Pages fill the host's whole client area, so showing one leaves the host's size as it is.
TEST_P(Dialogs, PagesAreBorderlessChildrenOfTheHostsClientSize)
{
    Window host(module_, IDD_HOST, nullptr);
    ASSERT_NE(nullptr, host.Handle());
    RECT hostClient = host.Client();
    for (const PageCase& page : kPages) {
        SCOPED_TRACE(testing::Message() << "template " << page.templateId);
        Window pageWindow(module_, page.templateId, host.Handle());
        ASSERT_NE(nullptr, pageWindow.Handle()) << GetLastError();
        LONG style = pageWindow.Style();
        EXPECT_TRUE(style & WS_CHILD);
        EXPECT_FALSE(style & WS_POPUP);
        EXPECT_EQ(0, style & (WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_SYSMENU));
        EXPECT_FALSE(style & WS_VISIBLE);  // shown by the host when it is its turn
        RECT client = pageWindow.Client();
        EXPECT_EQ(hostClient.right, client.right);
        EXPECT_EQ(hostClient.bottom, client.bottom);
    }
}

TEST_P(Dialogs, PagesHoldTheirControlsAndNothingElse)
{
    Window host(module_, IDD_HOST, nullptr);
    for (const PageCase& page : kPages) {
        Window pageWindow(module_, page.templateId, host.Handle());
        ASSERT_NE(nullptr, pageWindow.Handle()) << page.templateId;
        RECT client = pageWindow.Client();
        std::vector<RECT> rects;
        for (const ControlCase& c : page.controls) {
            SCOPED_TRACE(testing::Message() << "template " << page.templateId << " control " << c.id);
            HWND control = GetDlgItem(pageWindow.Handle(), c.id);
            ASSERT_NE(nullptr, control);
            ExpectControlOfKind(control, c.kind);
            RECT r = RectInParent(control);
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom);
            for (const RECT& other : rects) {
                RECT overlap;
                EXPECT_FALSE(IntersectRect(&overlap, &r, &other));
            }
            rects.push_back(r);
        }
        int children = 0;
        for (HWND child = GetWindow(pageWindow.Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            ++children;
        EXPECT_EQ(static_cast<int>(page.controls.size()), children) << page.templateId;
    }
}

// The background is stretched over the page and the faces over each button: drawn close to
// the size they are shown at, they keep their proportions. Labels are drawn in black on a
// transparent background, so no control may sit on the dark part of the picture.
TEST_P(Dialogs, PicturesFitThePagesAndControlsSitOnTheirLightPart)
{
    Window host(module_, IDD_HOST, nullptr);
    Picture button(module_, IDB_BUTTON_NORMAL);
    ASSERT_NE(nullptr, button.handle);
    for (const PageCase& page : kPages) {
        SCOPED_TRACE(testing::Message() << "template " << page.templateId);
        Window pageWindow(module_, page.templateId, host.Handle());
        ASSERT_NE(nullptr, pageWindow.Handle());
        Picture background(module_, page.background);
        ASSERT_NE(nullptr, background.handle);
        RECT client = pageWindow.Client();
        EXPECT_NEAR(1.0, static_cast<double>(background.Width()) / client.right, 0.2);
        EXPECT_NEAR(1.0, static_cast<double>(background.Height()) / client.bottom, 0.2);

        for (const ControlCase& c : page.controls) {
            SCOPED_TRACE(testing::Message() << "control " << c.id);
            RECT r = RectInParent(GetDlgItem(pageWindow.Handle(), c.id));
            if (c.kind == Kind::PushButton) {
                EXPECT_NEAR(1.0, static_cast<double>(button.Width()) / (r.right - r.left), 0.2);
                EXPECT_NEAR(1.0, static_cast<double>(button.Height()) / (r.bottom - r.top), 0.2);
            }
            double darkest = 1.0;
            for (int i = 0; i <= 8; ++i)
                for (int j = 0; j <= 8; ++j) {
                    int x = r.left + (r.right - 1 - r.left) * i / 8, y = r.top + (r.bottom - 1 - r.top) * j / 8;
                    darkest = std::min(darkest, background.Brightness(x * background.Width() / client.right,
                                                                      y * background.Height() / client.bottom));
                }
            EXPECT_GT(darkest, 0.75);
        }
    }
}

// Each page's texts, with a suite title of a usual length in place of the placeholder, fit
// their controls as the controls draw them: labels word-wrapped, skinned buttons on one line
// within 2 pixels of each side.
TEST_P(Dialogs, TextsFitTheirControls)
{
    const struct {
        UINT page;
        int control;
        UINT text;
    } shown[] = {
        {IDD_CONFIRM_PAGE, IDC_CONFIRM_CAPTION, IDS_CONFIRM_CAPTION},
        {IDD_CONFIRM_PAGE, IDOK, IDS_UNINSTALL_ALL},
        {IDD_CONFIRM_PAGE, IDC_REMOVE_SELECTED, IDS_REMOVE_SELECTED},
        {IDD_CONFIRM_PAGE, IDCANCEL, IDS_CANCEL},
        {IDD_PROGRESS_PAGE, IDC_PROGRESS_STATUS, IDS_PROGRESS_STATUS},
        {IDD_COMPLETE_PAGE, IDC_COMPLETE_MESSAGE, IDS_COMPLETE_MESSAGE},
        {IDD_COMPLETE_PAGE, IDOK, IDS_FINISH},
    };
    const std::wstring title = L"Vellix Multifunction Printer Suite 2.0";
    Window host(module_, IDD_HOST, nullptr);
    for (const auto& s : shown) {
        SCOPED_TRACE(testing::Message() << "template " << s.page << " control " << s.control);
        Window page(module_, s.page, host.Handle());
        HWND control = GetDlgItem(page.Handle(), s.control);
        ASSERT_NE(nullptr, control);
        std::wstring text;
        ASSERT_TRUE(FindString(module_, s.text, &text));
        for (size_t at; (at = text.find(kTitlePlaceholder)) != std::wstring::npos;)
            text.replace(at, wcslen(kTitlePlaceholder), title);

        RECT client{};
        GetClientRect(control, &client);
        HDC dc = GetDC(control);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        bool label = SameText(ClassOf(control), L"Static");
        RECT need{0, 0, label ? client.right : 0x7FFF, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
                  DT_CALCRECT | DT_NOPREFIX | (label ? DT_WORDBREAK : DT_SINGLELINE));
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        if (label)
            EXPECT_LE(need.bottom, client.bottom) << Narrow(text);
        else
            EXPECT_LE(need.right, client.right - 4) << Narrow(text);
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, Dialogs, testing::Values(Module::English, Module::Arabic, Module::Executable),
                         ModuleName);

}  // namespace
