// Finding and reading the windows of the driven process. Texts of windows come through the
// window manager; list items and column headers are read through a block of memory in the
// other process, since list-view messages carry pointers that are not marshalled.
#include "driver.h"

#include "base/bounded_text.h"
#include "res/resource_ids.h"

#include <commctrl.h>

#include <cwchar>

namespace {

// "#32770" is the system's dialog class, which message boxes use.
const wchar_t kHostClass[] = L"VellixSuiteUninstallerHost";
const wchar_t kDialogClass[] = L"#32770";

// exclude is skipped during the search; fallback keeps the first visible top-level window of the
// process that has no owner.
struct TopSearch {
    DWORD processId;
    HWND exclude;
    bool boxes;   // false: the host; true: a message box
    HWND found;
    HWND fallback;
};

// The comparison is exact and case-sensitive. A class name longer than 127 characters is cut short
// and so never matches.
bool IsClass(HWND window, const wchar_t* name)
{
    wchar_t className[128] = {};
    if (GetClassNameW(window, className, 128) == 0)
        return false;
    return wcscmp(className, name) == 0;
}

// Windows of other processes, the excluded window and hidden windows are passed over. In box mode
// the first dialog-class window ends the search. In host mode the first host-class window ends it,
// and an unowned window seen on the way is kept as the fallback.
BOOL CALLBACK MatchTop(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<TopSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || window == search->exclude || !IsWindowVisible(window))
        return TRUE;
    if (search->boxes) {
        if (IsClass(window, kDialogClass)) {
            search->found = window;
            return FALSE;
        }
        return TRUE;
    }
    if (IsClass(window, kHostClass)) {
        search->found = window;
        return FALSE;
    }
    if (!search->fallback && !GetWindow(window, GW_OWNER))
        search->fallback = window;
    return TRUE;
}

struct ControlSearch {
    int id;
    HWND found;
};

// The first visible descendant with the id wins. Hidden controls with the same id are passed over,
// so only a shown one is returned.
BOOL CALLBACK MatchControl(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<ControlSearch*>(param);
    if (GetDlgCtrlID(window) == search->id && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A block of memory in the other process, freed by the destructor.
class RemoteBlock {
public:
    // Address stays null if the allocation fails, so callers must check Address() before Write or
    // Read.
    RemoteBlock(HANDLE process, SIZE_T size) : process_(process)
    {
        address_ = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBlock()
    {
        if (address_)
            VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;
    BYTE* Address() const { return static_cast<BYTE*>(address_); }
    // offset counts from the start of the block. The call is true only when every byte was copied.
    bool Write(SIZE_T offset, const void* data, SIZE_T size) const
    {
        SIZE_T written = 0;
        return WriteProcessMemory(process_, Address() + offset, data, size, &written) && written == size;
    }
    bool Read(SIZE_T offset, void* data, SIZE_T size) const
    {
        SIZE_T read = 0;
        return ReadProcessMemory(process_, Address() + offset, data, size, &read) && read == size;
    }

private:
    HANDLE process_;
    void* address_;
};

// Layout of the block in the other process: the LVCOLUMNW or LVITEMW structure at offset 0 and the
// text buffer at offset 512, holding 512 wide characters. That makes 1536 bytes, and the structure
// must fit in the first 512.
constexpr SIZE_T kTextOffset = 512;
constexpr int kTextChars = 512;

// Column text of one item (item -1: the column header).
bool ListText(HANDLE process, HWND list, int item, int column, wchar_t (&text)[kTextChars])
{
    // pszText points at the remote buffer, so the list view writes the text inside its own
    // process; the whole buffer is then read back. On any failure text stays empty.
    text[0] = L'\0';
    RemoteBlock block(process, kTextOffset + kTextChars * sizeof(wchar_t));
    if (!block.Address())
        return false;
    auto* remoteText = reinterpret_cast<wchar_t*>(block.Address() + kTextOffset);
    LRESULT ok = 0;
    if (item < 0) {
        LVCOLUMNW columnInfo = {};
        columnInfo.mask = LVCF_TEXT;
        columnInfo.pszText = remoteText;
        columnInfo.cchTextMax = kTextChars;
        if (!block.Write(0, &columnInfo, sizeof(columnInfo)))
            return false;
        // LVM_GETCOLUMNW returns nonzero on success.
        ok = SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(block.Address()));
    } else {
        LVITEMW itemInfo = {};
        itemInfo.iSubItem = column;
        itemInfo.pszText = remoteText;
        itemInfo.cchTextMax = kTextChars;
        if (!block.Write(0, &itemInfo, sizeof(itemInfo)))
            return false;
        ok = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(block.Address()));
        ok = 1;  // the answer is the text's length, 0 for an empty text
    }
    if (!ok || !block.Read(kTextOffset, text, sizeof(text)))
        return false;
    // Ends the text even if the list filled the whole buffer.
    text[kTextChars - 1] = L'\0';
    return true;
}

// The column count comes from the list's header control. It is 0 when there is no header.
int ListColumnCount(HWND list)
{
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    if (!header)
        return 0;
    LRESULT count = SendMessageW(header, HDM_GETITEMCOUNT, 0, 0);
    return count < 0 ? 0 : static_cast<int>(count);
}

// Prints a summary line such as "list 7 items 3 selected 1 columns "Name"", then one line per item
// with every column quoted and " selected" appended when the item is selected. A text that cannot
// be read prints as "".
void ReadList(HANDLE process, HWND list, int id)
{
    int columns = ListColumnCount(list);
    int items = ListItemCount(list);
    LRESULT selected = SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0);
    wchar_t line[2048] = {};
    swprintf(line, 2048, L"list %d items %d selected %d columns", id, items, static_cast<int>(selected));
    for (int column = 0; column < columns; ++column) {
        wchar_t text[kTextChars] = {};
        ListText(process, list, -1, column, text);
        AppendText(line, L" ");
        AppendQuoted(line, 2048, text);
    }
    Say(L"%ls", line);
    for (int item = 0; item < items; ++item) {
        swprintf(line, 2048, L"item %d", item);
        // With no columns reported, column 0 of each item is still read.
        for (int column = 0; column < (columns > 0 ? columns : 1); ++column) {
            wchar_t text[kTextChars] = {};
            ListText(process, list, item, column, text);
            AppendText(line, L" ");
            AppendQuoted(line, 2048, text);
        }
        if (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_SELECTED) & LVIS_SELECTED)
            AppendText(line, L" selected");
        Say(L"%ls", line);
    }
}

// Carries the process handle into the enumeration callback, which needs it for list reads.
struct ReadContext {
    HANDLE process;
};

// Called for every descendant of the host. A control is skipped when it or any of its ancestors is
// hidden, so controls on hidden pages print nothing. Header controls are skipped because their
// texts already appear on the list's line.
BOOL CALLBACK ReadControl(HWND control, LPARAM param)
{
    auto* context = reinterpret_cast<ReadContext*>(param);
    if (!IsWindowVisible(control))
        return TRUE;
    wchar_t className[128] = {};
    GetClassNameW(control, className, 128);
    if (wcscmp(className, kDialogClass) == 0)
        return TRUE;  // the page itself: its controls are enumerated as descendants
    int id = GetDlgCtrlID(control);
    wchar_t text[1024] = {};
    GetWindowTextW(control, text, 1024);
    wchar_t line[2048] = {};
    if (_wcsicmp(className, L"Button") == 0) {
        swprintf(line, 2048, L"button %d ", id);
        AppendQuoted(line, 2048, text);
        AppendText(line, IsWindowEnabled(control) ? L" enabled" : L" disabled");
        Say(L"%ls", line);
    } else if (_wcsicmp(className, L"Static") == 0) {
        swprintf(line, 2048, L"text %d ", id);
        AppendQuoted(line, 2048, text);
        Say(L"%ls", line);
    } else if (_wcsicmp(className, WC_LISTVIEWW) == 0) {
        ReadList(context->process, control, id);
    } else if (_wcsicmp(className, PROGRESS_CLASSW) == 0) {
        Say(L"bar %d %d", id, ProgressPosition(control));
    } else if (_wcsicmp(className, WC_HEADERW) != 0) {
        swprintf(line, 2048, L"control %d %ls ", id, className);
        AppendQuoted(line, 2048, text);
        Say(L"%ls", line);
    }
    return TRUE;
}

}  // namespace

// PageFromName accepts only the three names returned here, so "none" never maps back to
// Page::None.
const wchar_t* PageName(Page page)
{
    switch (page) {
    case Page::Confirm: return L"confirm";
    case Page::Progress: return L"progress";
    case Page::Complete: return L"complete";
    default: return L"none";
    }
}

bool PageFromName(const wchar_t* name, Page* page)
{
    const Page pages[] = {Page::Confirm, Page::Progress, Page::Complete};
    for (Page candidate : pages) {
        if (wcscmp(name, PageName(candidate)) == 0) {
            *page = candidate;
            return true;
        }
    }
    return false;
}

// Returns the host-class window if one is visible, otherwise the first visible unowned window of
// the process, otherwise null.
HWND FindHost(DWORD processId)
{
    TopSearch search = {processId, nullptr, false, nullptr, nullptr};
    EnumWindows(&MatchTop, reinterpret_cast<LPARAM>(&search));
    return search.found ? search.found : search.fallback;
}

// Returns the first visible dialog-class top-level window of the process other than host, or null.
HWND FindBox(DWORD processId, HWND host)
{
    TopSearch search = {processId, host, true, nullptr, nullptr};
    EnumWindows(&MatchTop, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindVisibleControl(HWND root, int id)
{
    ControlSearch search = {id, nullptr};
    EnumChildWindows(root, &MatchControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

namespace {
// Set by CurrentPage when the completion page is found and never cleared here, so it stays true
// once that page has shown.
bool g_completeSeen = false;
}

bool CompletePageSeen()
{
    return g_completeSeen;
}

// The markers are checked in order, confirm then progress then complete, and the first visible one
// decides. pageWindow receives that control's parent. The result is None when host is null or
// hidden, or when no marker is visible.
Page CurrentPage(HWND host, HWND* pageWindow)
{
    struct Marker {
        int control;
        Page page;
    };
    // The list, the bar and the completion message each belong to one page only.
    const Marker markers[] = {{IDC_PRINTER_LIST, Page::Confirm},
                              {IDC_PROGRESS_BAR, Page::Progress},
                              {IDC_COMPLETE_MESSAGE, Page::Complete}};
    if (pageWindow)
        *pageWindow = nullptr;
    if (!host || !IsWindowVisible(host))
        return Page::None;
    for (const Marker& marker : markers) {
        HWND control = FindVisibleControl(host, marker.control);
        if (control) {
            if (pageWindow)
                *pageWindow = GetParent(control);
            if (marker.page == Page::Complete)
                g_completeSeen = true;
            return marker.page;
        }
    }
    return Page::None;
}

int ListItemCount(HWND list)
{
    LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    return count < 0 ? 0 : static_cast<int>(count);
}

// LVM_GETITEMRECT reads the kind of rectangle from rect.left, so the request is written into the
// other process first and the result is read back from there. The rectangle is then mapped from
// the list's client coordinates to the screen.
bool ListItemRect(HANDLE process, HWND list, int item, RECT* screenRect)
{
    RemoteBlock block(process, sizeof(RECT));
    if (!block.Address())
        return false;
    RECT rect = {};
    rect.left = LVIR_LABEL;
    if (!block.Write(0, &rect, sizeof(rect)))
        return false;
    if (!SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(block.Address())))
        return false;
    if (!block.Read(0, &rect, sizeof(rect)))
        return false;
    // The rectangle is handled as its two corner points, top-left and bottom-right.
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    *screenRect = rect;
    return true;
}

int ProgressPosition(HWND bar)
{
    return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
}

// Prints one line with the title, class, size and foreground state, then the active window and the
// focused control's id (-1 when nothing has focus), then the page shown, then a line for each
// control.
void ReadWindow(HANDLE process, HWND host)
{
    wchar_t title[512] = {};
    GetWindowTextW(host, title, 512);
    wchar_t className[128] = {};
    GetClassNameW(host, className, 128);
    RECT rect = {};
    GetWindowRect(host, &rect);
    wchar_t line[1024] = {};
    CopyText(line, L"window ");
    AppendQuoted(line, 1024, title);
    wchar_t rest[256] = {};
    swprintf(rest, 256, L" class %ls size %ldx%ld%ls", className, rect.right - rect.left, rect.bottom - rect.top,
             GetForegroundWindow() == host ? L" foreground" : L"");
    AppendText(line, rest);
    Say(L"%ls", line);
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof(thread);
    if (GetGUIThreadInfo(GetWindowThreadProcessId(host, nullptr), &thread)) {
        Say(L"active %ls focus %d", thread.hwndActive == host ? L"host" : (thread.hwndActive ? L"other" : L"none"),
            thread.hwndFocus ? GetDlgCtrlID(thread.hwndFocus) : -1);
    }
    HWND pageWindow = nullptr;
    Page page = CurrentPage(host, &pageWindow);
    Say(L"showing %ls", PageName(page));
    ReadContext context = {process};
    EnumChildWindows(host, &ReadControl, reinterpret_cast<LPARAM>(&context));
}

// Prints one line: the caption, each Static with text, the visible buttons as id:"text", and the
// style bits. If several Statics hold text, all of them are added, and textStyle comes from the
// last one.
void ReadBox(HWND box)
{
    wchar_t caption[512] = {};
    GetWindowTextW(box, caption, 512);
    wchar_t line[4096] = {};
    CopyText(line, L"box ");
    AppendQuoted(line, 4096, caption);
    // The message: the static control that holds text (the icon's static holds none).
    HWND child = GetWindow(box, GW_CHILD);
    LONG textStyle = 0;
    wchar_t buttons[512] = {};
    while (child) {
        wchar_t className[64] = {};
        GetClassNameW(child, className, 64);
        wchar_t text[2048] = {};
        GetWindowTextW(child, text, 2048);
        if (_wcsicmp(className, L"Static") == 0 && text[0]) {
            AppendText(line, L" text ");
            AppendQuoted(line, 4096, text);
            textStyle = GetWindowLongW(child, GWL_STYLE);
        } else if (_wcsicmp(className, L"Button") == 0 && IsWindowVisible(child)) {
            wchar_t entry[128] = {};
            swprintf(entry, 128, L" %d:", GetDlgCtrlID(child));
            AppendText(buttons, entry);
            AppendQuoted(buttons, 512, text);
        }
        child = GetWindow(child, GW_HWNDNEXT);
    }
    AppendText(line, L" buttons");
    AppendText(line, buttons);
    LONG exStyle = GetWindowLongW(box, GWL_EXSTYLE);
    // rtl is yes for either right-to-left reading or mirrored layout. right is yes when the box
    // has WS_EX_RIGHT or the message Static uses SS_RIGHT alignment.
    bool rightToLeft = (exStyle & (WS_EX_RTLREADING | WS_EX_LAYOUTRTL)) != 0;
    bool rightAligned = (exStyle & WS_EX_RIGHT) != 0 || (textStyle & SS_TYPEMASK) == SS_RIGHT;
    wchar_t bits[128] = {};
    swprintf(bits, 128, L" exstyle 0x%lx textstyle 0x%lx rtl %ls right %ls", exStyle, textStyle,
             rightToLeft ? L"yes" : L"no", rightAligned ? L"yes" : L"no");
    AppendText(line, bits);
    Say(L"%ls", line);
}
