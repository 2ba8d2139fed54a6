#include "base/files.h"

#include "base/bounded_text.h"
#include "base/handle_guards.h"
#include "base/outcome.h"
#include "base/trace.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace {

// Paths as the caller names them, and where they really lie (the final-path form, "\\?\C:\...").
constexpr size_t kTreePathCapacity = 1024;

// A level on the way down is held with the rights to list and pass it: others may read and
// write it, but not delete or rename it, while it is held. (A handle with no more than the right
// to read attributes would take no part in the check of sharing, and hold nothing.)
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A file is opened for its deletion sharing as much as DeleteFileW does: one that another
// program holds open, deletion shared, still goes once that program lets it go.
constexpr DWORD kFileShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What deleting an item takes: the deletion, and its attributes read and cleared.
constexpr DWORD kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
// Opened as it is: a reparse point itself, never what it leads to; folders too.
constexpr DWORD kOpenAsItIs = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// A folder is listed through its handle in parts of this many bytes.
constexpr size_t kListingBytes = 16 * 1024;

constexpr wchar_t kTraceLinkKept[] = L"Not followed, a reparse point stays in place:";
constexpr wchar_t kTracePathTooLong[] = L"Not deleted, the path is too long:";
constexpr wchar_t kTraceLeftInPlaceFormat[] = L"Left in place, error %lu:";

// What a link kept, or a path too long for the walk, counts as in a caller's outcome: Windows'
// own answers for a walk that meets a reparse point and for a name beyond its limit.
constexpr DWORD kErrorReparsePointMet = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED
constexpr DWORD kErrorPathTooLong = ERROR_FILENAME_EXCED_RANGE;

// The place reached so far: as the caller's path names it (for the trace), and where it really
// lies (for opening the next level by its parent's real place and its own name).
struct WalkPlace {
    wchar_t shown[kTreePathCapacity];
    wchar_t real[kTreePathCapacity];
    Outcome* tally;  // the caller's count of what went and what stayed; may be null
};

// The levels held on the way down from the base; released, the last first, when it leaves scope.
struct HeldLevels {
    std::vector<HANDLE> handles;
    HeldLevels() = default;
    HeldLevels(const HeldLevels&) = delete;
    HeldLevels& operator=(const HeldLevels&) = delete;
    ~HeldLevels()
    {
        while (!handles.empty()) {
            CloseHandle(handles.back());
            handles.pop_back();
        }
    }
    void Hold(ScopedFile& level) { handles.push_back(level.Detach()); }
};

enum class LevelOpen { Taken, Absent, Link, Failed };

void TraceWithPath(const wchar_t* label, const wchar_t* path)
{
    Trace(label);
    Trace(path);
}

void TraceLeftInPlace(const wchar_t* path, DWORD error)
{
    TraceFormat(kTraceLeftInPlaceFormat, static_cast<unsigned long>(error));
    Trace(path);
}

// Counts one item that went, or one that stayed, in the caller's outcome when it keeps one.
void TallyRemoved(const WalkPlace& place)
{
    if (place.tally != nullptr)
        NoteRemoved(*place.tally);
}

void TallyLeft(const WalkPlace& place, const wchar_t* path, DWORD error)
{
    if (place.tally != nullptr)
        NoteNotRemoved(*place.tally, path, error);
}

bool IsNotFound(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The full path, without trailing separators (a drive root keeps its own).
bool FullPathOf(const wchar_t* path, wchar_t (&full)[kTreePathCapacity])
{
    full[0] = L'\0';
    DWORD length = path != nullptr ? GetFullPathNameW(path, kTreePathCapacity, full, nullptr) : 0;
    bool made = length != 0 && length < kTreePathCapacity;
    if (made) {
        while (length > 3 && full[length - 1] == L'\\')
            full[--length] = L'\0';
    } else {
        full[0] = L'\0';
    }
    return made;
}

// Where the item of `item` really lies, in the final-path form; false when it cannot be read.
bool ReadRealPlace(HANDLE item, wchar_t (&place)[kTreePathCapacity])
{
    DWORD length = GetFinalPathNameByHandleW(item, place, kTreePathCapacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    bool read = length != 0 && length < kTreePathCapacity;
    if (!read)
        place[0] = L'\0';
    return read;
}

bool SamePlace(const wchar_t* a, const wchar_t* b)
{
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Appends a backslash and `count` characters of `name`; false, leaving the text as it was,
// when that does not fit.
bool AppendStep(wchar_t (&path)[kTreePathCapacity], const wchar_t* name, size_t count)
{
    size_t length = wcslen(path);
    bool fits = length + 1 + count < kTreePathCapacity;
    if (fits) {
        path[length] = L'\\';
        wmemcpy(path + length + 1, name, count);
        path[length + 1 + count] = L'\0';
    }
    return fits;
}

bool AppendStep(WalkPlace& place, const wchar_t* name, size_t count)
{
    size_t shownLength = wcslen(place.shown);
    bool fits = AppendStep(place.shown, name, count) && AppendStep(place.real, name, count);
    if (!fits)
        place.shown[shownLength] = L'\0';
    return fits;
}

void CutBack(WalkPlace& place, size_t shownLength, size_t realLength)
{
    place.shown[shownLength] = L'\0';
    place.real[realLength] = L'\0';
}

// Opens the item at `place.real` as it is and takes it only when its handle shows no reparse
// point and it really lies there: a link that the platform followed after all (or one made in
// the meantime) shows up as another place. `attributes` are the item's as its handle reads them.
LevelOpen OpenLevel(const WalkPlace& place, DWORD access, DWORD share, ScopedFile& item, DWORD& attributes,
                    DWORD& error)
{
    LevelOpen opened = LevelOpen::Failed;
    attributes = 0;
    error = ERROR_SUCCESS;
    // A link is known by its attributes before anything is opened; the handle then confirms it.
    DWORD seen = GetFileAttributesW(place.real);
    if (seen == INVALID_FILE_ATTRIBUTES) {
        error = GetLastError();
        opened = IsNotFound(error) ? LevelOpen::Absent : LevelOpen::Failed;
    } else if ((seen & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        opened = LevelOpen::Link;
    } else {
        *item.receive() = CreateFileW(place.real, access, share, nullptr, OPEN_EXISTING, kOpenAsItIs, nullptr);
        FILE_ATTRIBUTE_TAG_INFO tag = {};
        wchar_t really[kTreePathCapacity];
        if (!item.valid()) {
            error = GetLastError();
            opened = IsNotFound(error) ? LevelOpen::Absent : LevelOpen::Failed;
        } else if (!GetFileInformationByHandleEx(item.get(), FileAttributeTagInfo, &tag, sizeof(tag)) ||
                   !ReadRealPlace(item.get(), really)) {
            error = GetLastError();
        } else if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !SamePlace(really, place.real)) {
            opened = LevelOpen::Link;
        } else {
            attributes = tag.FileAttributes;
            opened = LevelOpen::Taken;
        }
        if (opened != LevelOpen::Taken)
            item.Close();
    }
    return opened;
}

// Opens the base as it is (it is trusted) and every folder below it down to the parent of the
// path's last step, each one held; `place` is then that parent and `lastName` the last step.
BelowBaseEnd WalkToParent(const wchar_t* base, const wchar_t* path, WalkPlace& place, HeldLevels& held,
                          wchar_t (&fullPath)[kTreePathCapacity], const wchar_t*& lastName)
{
    lastName = nullptr;
    wchar_t fullBase[kTreePathCapacity];
    if (!FullPathOf(base, fullBase) || !FullPathOf(path, fullPath)) {
        if (path != nullptr && wcslen(path) >= kTreePathCapacity) {
            TraceWithPath(kTracePathTooLong, path);
            TallyLeft(place, path, kErrorPathTooLong);
        }
        return BelowBaseEnd::NotBelowBase;
    }
    // Below the base: its text, a backslash (a drive root's own) and at least one name.
    const size_t baseLength = wcslen(fullBase);
    const wchar_t* rest = nullptr;
    if (baseLength != 0 && wcslen(fullPath) > baseLength &&
        CompareStringOrdinal(fullPath, static_cast<int>(baseLength), fullBase, static_cast<int>(baseLength), TRUE) ==
            CSTR_EQUAL) {
        if (fullBase[baseLength - 1] == L'\\')
            rest = fullPath + baseLength;
        else if (fullPath[baseLength] == L'\\')
            rest = fullPath + baseLength + 1;
    }
    if (rest == nullptr || rest[0] == L'\0')
        return BelowBaseEnd::NotBelowBase;

    ScopedFile baseFolder(
        CreateFileW(fullBase, kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!baseFolder.valid()) {
        DWORD error = GetLastError();
        if (IsNotFound(error))
            return BelowBaseEnd::Absent;
        TraceLeftInPlace(fullPath, error);
        TallyLeft(place, fullPath, error);
        return BelowBaseEnd::LeftInPlace;
    }
    if (!ReadRealPlace(baseFolder.get(), place.real)) {
        DWORD error = GetLastError();
        TraceLeftInPlace(fullPath, error);
        TallyLeft(place, fullPath, error);
        return BelowBaseEnd::LeftInPlace;
    }
    held.Hold(baseFolder);
    // Both texts without a trailing backslash: each step brings its own.
    CopyText(place.shown, fullBase);
    for (wchar_t* text : {place.shown, place.real}) {
        size_t length = wcslen(text);
        if (length != 0 && text[length - 1] == L'\\')
            text[length - 1] = L'\0';
    }

    const wchar_t* step = rest;
    for (const wchar_t* end = wcschr(step, L'\\'); end != nullptr; end = wcschr(step, L'\\')) {
        if (!AppendStep(place, step, static_cast<size_t>(end - step))) {
            TraceWithPath(kTracePathTooLong, fullPath);
            TallyLeft(place, fullPath, kErrorPathTooLong);
            return BelowBaseEnd::NotBelowBase;
        }
        ScopedFile level;
        DWORD attributes = 0;
        DWORD error = ERROR_SUCCESS;
        switch (OpenLevel(place, kHoldAccess, kHoldShare, level, attributes, error)) {
        case LevelOpen::Absent:
            return BelowBaseEnd::Absent;
        case LevelOpen::Link:
            TraceWithPath(kTraceLinkKept, place.shown);
            TallyLeft(place, place.shown, kErrorReparsePointMet);
            return BelowBaseEnd::LinkKept;
        case LevelOpen::Failed:
            TraceLeftInPlace(place.shown, error);
            TallyLeft(place, place.shown, error);
            return BelowBaseEnd::LeftInPlace;
        case LevelOpen::Taken:
            break;
        }
        // A file on the way: the path names nothing.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return BelowBaseEnd::Absent;
        held.Hold(level);
        step = end + 1;
    }
    lastName = step;
    return BelowBaseEnd::Done;
}

// The walk down to the path and the path itself opened with `access` (and, for a folder, the
// right to list it); `traceFailure`: a path that cannot be opened is traced.
BelowBaseEnd OpenBelowBase(const wchar_t* base, const wchar_t* path, DWORD access, bool traceFailure, WalkPlace& place,
                           HeldLevels& held, ScopedFile& target, DWORD& attributes)
{
    wchar_t fullPath[kTreePathCapacity];
    const wchar_t* lastName = nullptr;
    BelowBaseEnd end = WalkToParent(base, path, place, held, fullPath, lastName);
    if (end != BelowBaseEnd::Done)
        return end;
    if (!AppendStep(place, lastName, wcslen(lastName))) {
        TraceWithPath(kTracePathTooLong, fullPath);
        TallyLeft(place, fullPath, kErrorPathTooLong);
        return BelowBaseEnd::NotBelowBase;
    }
    // A folder is held like the levels above it; a file shares its deletion as DeleteFileW does.
    DWORD seen = GetFileAttributesW(place.real);
    bool folder = seen != INVALID_FILE_ATTRIBUTES && (seen & FILE_ATTRIBUTE_DIRECTORY) != 0;
    DWORD error = ERROR_SUCCESS;
    switch (OpenLevel(place, access | (folder ? FILE_LIST_DIRECTORY : 0), folder ? kHoldShare : kFileShare, target,
                      attributes, error)) {
    case LevelOpen::Absent:
        end = BelowBaseEnd::Absent;
        break;
    case LevelOpen::Link:
        TraceWithPath(kTraceLinkKept, place.shown);
        TallyLeft(place, place.shown, kErrorReparsePointMet);
        end = BelowBaseEnd::LinkKept;
        break;
    case LevelOpen::Failed:
        if (traceFailure)
            TraceLeftInPlace(place.shown, error);
        TallyLeft(place, place.shown, error);
        end = BelowBaseEnd::LeftInPlace;
        break;
    case LevelOpen::Taken:
        end = BelowBaseEnd::Done;
        break;
    }
    return end;
}

bool ClearAttributes(HANDLE item)
{
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(item, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
}

// Marks the item for deletion when its last handle closes. `clearOnRefusal`: an item refused
// (read-only) has its attributes set to normal and is asked once more. False with the error when
// it stays.
bool MarkForDeletion(HANDLE item, bool clearOnRefusal, DWORD& error)
{
    FILE_DISPOSITION_INFO disposition = {TRUE};
    bool marked = SetFileInformationByHandle(item, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
    error = marked ? ERROR_SUCCESS : GetLastError();
    // Only a refusal may be a read-only item: a folder that is not empty stays not empty.
    if (!marked && clearOnRefusal && error == ERROR_ACCESS_DENIED) {
        marked = ClearAttributes(item) &&
                 SetFileInformationByHandle(item, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
        error = marked ? ERROR_SUCCESS : GetLastError();
    }
    return marked;
}

void DeleteOpenItem(HANDLE item, DWORD attributes, WalkPlace& place);

bool IsDotEntry(const wchar_t* name, size_t count)
{
    return (count == 1 && name[0] == L'.') || (count == 2 && name[0] == L'.' && name[1] == L'.');
}

// One entry of a held folder: a link stays; anything else is opened as it is below the folder
// and deleted by its handle, which closes (and so deletes it) before the next entry.
void DeleteEntry(const FILE_ID_BOTH_DIR_INFO& entry, WalkPlace& place)
{
    const size_t count = entry.FileNameLength / sizeof(wchar_t);
    if (IsDotEntry(entry.FileName, count))
        return;
    const size_t shownLength = wcslen(place.shown);
    const size_t realLength = wcslen(place.real);
    if (!AppendStep(place, entry.FileName, count)) {
        CutBack(place, shownLength, realLength);
        TraceWithPath(kTracePathTooLong, place.shown);
        TallyLeft(place, place.shown, kErrorPathTooLong);
        return;
    }
    if ((entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        TraceWithPath(kTraceLinkKept, place.shown);
        TallyLeft(place, place.shown, kErrorReparsePointMet);
    } else {
        const bool folder = (entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        ScopedFile child;
        DWORD attributes = 0;
        DWORD error = ERROR_SUCCESS;
        switch (OpenLevel(place, kDeleteAccess | (folder ? FILE_LIST_DIRECTORY : 0), folder ? kHoldShare : kFileShare,
                          child, attributes, error)) {
        case LevelOpen::Taken:
            DeleteOpenItem(child.get(), attributes, place);
            break;
        case LevelOpen::Link:
            TraceWithPath(kTraceLinkKept, place.shown);
            TallyLeft(place, place.shown, kErrorReparsePointMet);
            break;
        case LevelOpen::Failed:
            TraceLeftInPlace(place.shown, error);
            TallyLeft(place, place.shown, error);
            break;
        case LevelOpen::Absent:
            break;  // gone meanwhile
        }
    }
    CutBack(place, shownLength, realLength);
}

// Everything in the held folder, depth first, in the order the listing gives.
void DeleteFolderContents(HANDLE folder, WalkPlace& place)
{
    std::vector<ULONGLONG> listing(kListingBytes / sizeof(ULONGLONG));  // aligned for the records
    const DWORD listingBytes = static_cast<DWORD>(listing.size() * sizeof(ULONGLONG));
    FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
    // The listing ends with ERROR_NO_MORE_FILES; any other end leaves the rest, and the folder
    // that holds it is then traced as left in place.
    while (GetFileInformationByHandleEx(folder, request, listing.data(), listingBytes)) {
        request = FileIdBothDirectoryInfo;
        const BYTE* at = reinterpret_cast<const BYTE*>(listing.data());
        for (bool more = true; more;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            DeleteEntry(*entry, place);
            more = entry->NextEntryOffset != 0;
            at += entry->NextEntryOffset;
        }
    }
}

// Deletes the opened item (a folder with its contents first); what stays is traced.
void DeleteOpenItem(HANDLE item, DWORD attributes, WalkPlace& place)
{
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        DeleteFolderContents(item, place);
    DWORD error = ERROR_SUCCESS;
    if (MarkForDeletion(item, true, error)) {
        TallyRemoved(place);
    } else {
        TraceLeftInPlace(place.shown, error);
        TallyLeft(place, place.shown, error);
    }
}

}  // namespace

BelowBaseEnd DeleteTreeBelowBase(const wchar_t* base, const wchar_t* path, Outcome* tally)
{
    WalkPlace place = {};
    place.tally = tally;
    HeldLevels held;
    ScopedFile target;
    DWORD attributes = 0;
    BelowBaseEnd end = OpenBelowBase(base, path, kDeleteAccess, true, place, held, target, attributes);
    if (end == BelowBaseEnd::Done)
        DeleteOpenItem(target.get(), attributes, place);
    return end;
}

BelowBaseEnd DeleteFileBelowBase(const wchar_t* base, const wchar_t* path, bool clearAttributes, Outcome* tally)
{
    WalkPlace place = {};
    place.tally = tally;
    HeldLevels held;
    ScopedFile target;
    DWORD attributes = 0;
    BelowBaseEnd end = OpenBelowBase(base, path, kDeleteAccess, false, place, held, target, attributes);
    DWORD error = ERROR_SUCCESS;
    if (end == BelowBaseEnd::Done) {
        // Cleared or not, the deletion is asked for: it says whether the file goes.
        if (clearAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            ClearAttributes(target.get());
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !MarkForDeletion(target.get(), false, error))
            end = BelowBaseEnd::LeftInPlace;
        if (end == BelowBaseEnd::Done)
            TallyRemoved(place);
        else
            TallyLeft(place, place.shown, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ERROR_DIRECTORY : error);
    }
    return end;
}

BelowBaseEnd RemoveEmptyFolderBelowBase(const wchar_t* base, const wchar_t* path)
{
    WalkPlace place = {};
    HeldLevels held;
    ScopedFile target;
    DWORD attributes = 0;
    BelowBaseEnd end =
        OpenBelowBase(base, path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, false, place, held, target, attributes);
    DWORD error = ERROR_SUCCESS;
    if (end == BelowBaseEnd::Done &&
        ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || !MarkForDeletion(target.get(), false, error)))
        end = BelowBaseEnd::LeftInPlace;
    return end;
}
