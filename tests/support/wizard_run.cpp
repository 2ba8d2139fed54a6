/*
 * Helpers the end-to-end wizard tests use around a run. They read strings from the English
 * language library with the string table's escaped line breaks turned into real ones, pull quoted
 * text out of output, and check or start a service of the prefix. They also list the local printer
 * queues and poll until a path has vanished, each wait being bounded by a fixed count or a time
 * limit.
 */
#include "wizard_run.h"

#include <winspool.h>

std::string Utf8(const std::wstring& text) { return Narrow(text); }

// Scans from the first `after` to the next double quote, then copies up to the closing quote. A
// backslash takes the next character as it is, except that \n becomes a line break. For example,
// `name: "a\"b"` with after `name:` gives a"b. Without `after` or an opening quote the result is
// empty; without a closing quote it is the rest of the text.
std::wstring QuotedAfter(const std::wstring& text, const std::wstring& after)
{
    size_t at = text.find(after);
    if (at == std::wstring::npos)
        return std::wstring();
    at = text.find(L'"', at + after.size());
    if (at == std::wstring::npos)
        return std::wstring();
    std::wstring value;
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == L'"')
            return value;
        if (text[i] == L'\\' && i + 1 < text.size()) {
            ++i;
            value += text[i] == L'n' ? L'\n' : text[i];
        } else {
            value += text[i];
        }
    }
    return value;
}

std::wstring EnglishString(UINT id)
{
    std::wstring path = ShipFolder() + L"\\UninstallEnglish.dll";
    // Loaded as a data file and image resource only, so none of its code runs; a missing library
    // gives an empty string.
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!library)
        return std::wstring();
    wchar_t text[2048] = {};
    // The buffer is zeroed first, so an id the table lacks leaves it empty; longer strings are cut
    // at 2047 characters.
    LoadStringW(library, id, text, 2048);
    FreeLibrary(library);
    // The string table writes line breaks as \n; the program shows them as line breaks.
    std::wstring shown = text;
    // The search goes on from one past the replaced position, because the replacement is a single
    // character that cannot begin another \n.
    for (size_t at = shown.find(L"\\n"); at != std::wstring::npos; at = shown.find(L"\\n", at + 1))
        shown.replace(at, 2, L"\n");
    return shown;
}

bool ServiceRunning(const wchar_t* name)
{
    return ServiceState(name) == SERVICE_RUNNING;
}

std::vector<std::wstring> LocalPrinters()
{
    std::vector<std::wstring> names;
    DWORD needed = 0;
    DWORD count = 0;
    // The first call only asks for the size: with no buffer it fails and sets `needed` to the
    // bytes the records take.
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    // The extra 16 bytes keep the buffer from being empty, so data() points somewhere even when
    // `needed` is zero.
    std::vector<BYTE> buffer(needed + 16);
    // A failed enumeration gives an empty list rather than partial names.
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count))
        return names;
    auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        names.push_back(printers[i].pPrinterName);
    return names;
}

void EnsureRunning(const wchar_t* name)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_START | SERVICE_QUERY_STATUS) : nullptr;
    if (service) {
        StartServiceW(service, 0, nullptr);
        CloseServiceHandle(service);
    }
    if (manager)
        CloseServiceHandle(manager);
    // StartServiceW's result is not checked: the service's state is then polled up to 100 times at
    // 100 ms, about 10 s, and the function returns quietly whether or not it runs.
    for (int i = 0; i < 100 && !ServiceRunning(name); ++i)
        Sleep(100);
}

bool WaitUntilGone(const std::wstring& path, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // The subtraction is unsigned, so the elapsed time stays right when the tick count wraps
        // around.
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(100);
    }
    return true;
}
