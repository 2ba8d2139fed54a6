/*
 * Records drive C: and three registry trees as one sorted map from entry name to a content
 * fingerprint, and compares two such maps. TakePrefixSnapshot fills a single PrefixSnapshot
 * through WalkFolder and WalkKey, both depth first. LostEntries then looks up every earlier entry
 * in the later map. Paths are lower-cased before they become map keys, so the skipped-folder list
 * and the comparison both work in lower case. Scratch names of test programs running alongside are
 * filtered out only when comparing, not while walking.
 */
#include "prefix_snapshot.h"

#include <cwctype>

namespace {

// 64-bit FNV parameters; Hash folds each byte in with xor before it multiplies, which is the
// FNV-1a order.
constexpr unsigned long long kFnvOffset = 1469598103934665603ULL;
constexpr unsigned long long kFnvPrime = 1099511628211ULL;

// Continues from the hash it is given, so calls chain: a file's fingerprint hashes its size first
// and then its time.
unsigned long long Hash(unsigned long long hash, const BYTE* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= kFnvPrime;
    }
    return hash;
}

// Matches the whole path exactly; folders below a skipped folder are never reached, because the
// skipped folder itself is not entered.
bool IsSkipped(const std::wstring& lowerPath, const std::vector<std::wstring>& skipped)
{
    for (const std::wstring& folder : skipped) {
        if (lowerPath == folder)
            return true;
    }
    return false;
}

// Whether one step of a path or key is a scratch name that a test program of the same prefix
// made with UniqueName (a stem, then "<process id>_<start>_<count>"): such test programs run
// beside this one and make and remove their items at any time.
bool IsScratchStep(const wchar_t* begin, const wchar_t* end)
{
    // First the stem: every leading non-digit is passed over.
    const wchar_t* c = begin;
    while (c != end && !std::iswdigit(*c))
        ++c;
    // At most three digit runs, joined by '_'; after the third run the loop stops wherever c
    // stands.
    int numbers = 0;
    while (c != end && std::iswdigit(*c)) {
        while (c != end && std::iswdigit(*c))
            ++c;
        ++numbers;
        if (c != end && *c == L'_' && numbers < 3)
            ++c;
        else
            break;
    }
    // Example: "vxseq123_45_6" ends right after three runs and is true. "123_45_6" fails on its
    // leading digit, "vxseq123_45" has only two runs, and in "vxseq123_45_6t7" c stops at 't',
    // short of end.
    return c == end && numbers == 3 && begin != end && !std::iswdigit(*begin);
}

// Splits at backslashes, blanks and the terminating null, so the "F "/"K "/"V " tag, the ":"
// separator and each word of a name are steps of their own. For example, "F c:\vxseq12_3_4\data"
// is recognised through its second step.
bool HasScratchStep(const std::wstring& entry)
{
    const wchar_t* begin = entry.c_str();
    // There is no bound check; the loop ends only at the null that c_str guarantees.
    for (const wchar_t* c = begin;; ++c) {
        if (*c == L'\\' || *c == L' ' || *c == L'\0') {
            if (IsScratchStep(begin, c))
                return true;
            if (*c == L'\0')
                return false;
            begin = c + 1;
        }
    }
}

// Depth first, one find handle per level; reparse points are listed but never entered.
void WalkFolder(const std::wstring& folder, const std::vector<std::wstring>& skipped, PrefixSnapshot& snapshot)
{
    WIN32_FIND_DATAW found = {};
    HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    // Subfolders are gathered first and walked after FindClose, so the open handle is not kept
    // while deeper levels are listed.
    std::vector<std::wstring> subfolders;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = folder + L"\\" + name;
        std::wstring lower = LowerCase(path);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A folder maps to 0, so only its disappearance counts. Skipped folders and reparse
            // points are still recorded here; they are just not entered.
            snapshot.entries[L"F " + lower] = 0;
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !IsSkipped(lower, skipped))
                subfolders.push_back(path);
        } else {
            // Size and last write time both feed the fingerprint, so a rewrite of equal size with
            // a new time shows as changed.
            unsigned long long size = (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            unsigned long long time =
                (static_cast<unsigned long long>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                found.ftLastWriteTime.dwLowDateTime;
            snapshot.entries[L"F " + lower] = Hash(Hash(kFnvOffset, reinterpret_cast<const BYTE*>(&size), sizeof(size)),
                                                   reinterpret_cast<const BYTE*>(&time), sizeof(time));
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
    for (const std::wstring& subfolder : subfolders)
        WalkFolder(subfolder, skipped, snapshot);
}

void WalkKey(HKEY root, const std::wstring& rootName, const std::wstring& path, PrefixSnapshot& snapshot)
{
    HKEY key = nullptr;
    // A key that cannot be opened for reading is not recorded, and neither is anything below it.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    std::wstring keyName = rootName + L"\\" + LowerCase(path);
    snapshot.entries[L"K " + keyName] = 0;
    // 16384 characters hold the longest registry key or value name. Data starts at 64 KiB and
    // grows on demand.
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(1 << 16);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        LSTATUS status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        // The data did not fit: size now holds the needed length, the buffer grows, and --index
        // makes the next pass ask for the same value again. At index 0 the unsigned wrap is undone
        // by ++index.
        if (status == ERROR_MORE_DATA) {
            data.resize(size + 16);
            --index;
            continue;
        }
        // ERROR_NO_MORE_ITEMS or any other failure ends the value listing.
        if (status != ERROR_SUCCESS)
            break;
        // Type first, then data, so the same bytes stored under another type give another
        // fingerprint.
        unsigned long long hash = Hash(kFnvOffset, reinterpret_cast<const BYTE*>(&type), sizeof(type));
        snapshot.entries[L"V " + keyName + L" : " + LowerCase(std::wstring(name.data(), nameLength))] =
            Hash(hash, data.data(), size);
    }
    std::vector<std::wstring> subkeys;
    // Subkey names are collected first, and the key is closed before the recursion below.
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subkeys.emplace_back(name.data(), nameLength);
    }
    RegCloseKey(key);
    for (const std::wstring& subkey : subkeys)
        WalkKey(root, rootName, path.empty() ? subkey : path + L"\\" + subkey, snapshot);
}

}  // namespace

// Case is folded one UTF-16 unit at a time with towlower.
std::wstring LowerCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

PrefixSnapshot TakePrefixSnapshot(const std::vector<std::wstring>& skippedFolders)
{
    PrefixSnapshot snapshot;
    // Passing "C:" without a backslash gives "C:\*" as the first pattern and entries such as "f
    // c:\windows" after lower-casing.
    WalkFolder(L"C:", skippedFolders, snapshot);
    WalkKey(HKEY_LOCAL_MACHINE, L"hklm", L"Software", snapshot);
    WalkKey(HKEY_LOCAL_MACHINE, L"hklm", L"System\\CurrentControlSet", snapshot);
    WalkKey(HKEY_CURRENT_USER, L"hkcu", L"", snapshot);
    return snapshot;
}

// Only entries of `before` are looked at, so anything new in `after` never shows. A missing "F
// c:\a.txt" is listed as it stands; one with another fingerprint becomes "F c:\a.txt (changed)".
std::vector<std::wstring> LostEntries(const PrefixSnapshot& before, const PrefixSnapshot& after)
{
    std::vector<std::wstring> lost;
    for (const auto& entry : before.entries) {
        if (HasScratchStep(entry.first))
            continue;
        auto found = after.entries.find(entry.first);
        if (found == after.entries.end())
            lost.push_back(entry.first);
        else if (found->second != entry.second)
            lost.push_back(entry.first + L" (changed)");
    }
    return lost;
}
