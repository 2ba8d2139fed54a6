/*
 * Supplies the non-window classes: a process-wide module state built on first use, a heap-backed
 * CString, and thin CFile and CFileFind wrappers over Win32 handles. CString's data_ points either
 * at a shared empty buffer or at a malloc block of capacity_ + 1 characters. Every growth goes
 * through Reserve, which may free the old block, so members that can receive a pointer into their
 * own text copy it first. CFileFind reads one entry ahead, so FindNextFile can report whether it
 * stepped to the last match.
 */
#include "afx_core.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// ---- module state ----------------------------------------------------------------------
AFX_MODULE_STATE* AfxGetModuleState()
{
    // Built on the first call with the executable's handle for both instance and resources;
    // AfxSetResourceHandle later redirects only the resource side.
    static AFX_MODULE_STATE state = {GetModuleHandleW(nullptr), GetModuleHandleW(nullptr)};
    return &state;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }
HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }
void AfxSetResourceHandle(HINSTANCE resources) { AfxGetModuleState()->m_hCurrentResourceHandle = resources; }

// ---- CString ---------------------------------------------------------------------------
namespace {
// Shared by every string that never allocated; capacity_ 0 marks it, and the destructor and
// Reserve never free it.
wchar_t g_emptyText[1] = {L'\0'};
}

CString::CString() : data_(g_emptyText), length_(0), capacity_(0) {}
CString::CString(const wchar_t* text) : CString() { Assign(text, text ? static_cast<int>(wcslen(text)) : 0); }
CString::CString(const wchar_t* text, int length) : CString() { Assign(text, text ? length : 0); }
CString::CString(const CString& other) : CString() { Assign(other.data_, other.length_); }

CString::~CString()
{
    if (data_ != g_emptyText)
        free(data_);
}

CString& CString::operator=(const CString& other)
{
    if (this != &other)
        Assign(other.data_, other.length_);
    return *this;
}

CString& CString::operator=(const wchar_t* text)
{
    // Copies first because Assign can reallocate through Reserve and free the block that text
    // points into.
    if (text >= data_ && text <= data_ + length_) {  // a piece of this string
        CString copy(text);
        return *this = copy;
    }
    Assign(text, text ? static_cast<int>(wcslen(text)) : 0);
    return *this;
}

CString& CString::operator+=(const wchar_t* text)
{
    if (!text || !*text)
        return *this;
    CString copy(text);  // text may point into this string
    Reserve(length_ + copy.length_);
    wmemcpy(data_ + length_, copy.data_, copy.length_ + 1);
    length_ += copy.length_;
    return *this;
}

CString& CString::operator+=(wchar_t ch)
{
    wchar_t pair[2] = {ch, L'\0'};
    return *this += pair;
}

void CString::Empty()
{
    if (data_ != g_emptyText)
        data_[0] = L'\0';
    length_ = 0;
}

void CString::Reserve(int capacity)
{
    if (capacity <= capacity_)
        return;
    // Grows to at least double the capacity to keep repeated appends cheap: capacity 10 asked for
    // 12 becomes 20, and asked for 25 becomes 25. One extra slot holds the terminator, and an
    // allocation failure aborts because no exceptions are thrown.
    int grown = capacity_ * 2 > capacity ? capacity_ * 2 : capacity;
    auto* bigger = static_cast<wchar_t*>(malloc((static_cast<size_t>(grown) + 1) * sizeof(wchar_t)));
    if (!bigger)
        abort();
    wmemcpy(bigger, data_, length_ + 1);
    if (data_ != g_emptyText)
        free(data_);
    data_ = bigger;
    capacity_ = grown;
}

void CString::Assign(const wchar_t* text, int length)
{
    // A zero or negative length, including a null text passed by the constructors, empties the
    // string.
    if (length <= 0) {
        Empty();
        return;
    }
    Reserve(length);
    wmemmove(data_, text, length);
    data_[length] = L'\0';
    length_ = length;
}

BOOL CString::LoadString(UINT id)
{
    return LoadString(AfxGetResourceHandle(), id);
}

BOOL CString::LoadString(HINSTANCE module, UINT id)
{
    const wchar_t* resource = nullptr;
    // With a zero buffer size the call hands out a read-only pointer to the resource text.
    int length = ::LoadStringW(module, id, reinterpret_cast<wchar_t*>(&resource), 0);
    if (length <= 0 || !resource)
        return FALSE;
    // The string-table text is not null-terminated, so its length is taken from the call's result.
    Assign(resource, length);
    return TRUE;
}

int CString::Find(const wchar_t* text, int start) const
{
    if (!text || start < 0 || start > length_)
        return -1;
    const wchar_t* hit = wcsstr(data_ + start, text);
    return hit ? static_cast<int>(hit - data_) : -1;
}

int CString::Replace(const wchar_t* oldText, const wchar_t* newText)
{
    if (!oldText || !*oldText || length_ == 0)
        return 0;
    int oldLength = static_cast<int>(wcslen(oldText));
    CString result;
    int count = 0;
    int from = 0;
    // Searching resumes after each match, so matches never overlap: "aaa" with "aa" replaced by
    // "b" matches only at 0 and yields "ba", count 1. A null newText appends nothing, which
    // deletes each match.
    for (int at = Find(oldText, 0); at >= 0; at = Find(oldText, from)) {
        result += CString(data_ + from, at - from);
        result += newText;
        from = at + oldLength;
        ++count;
    }
    // With no match, the string is left untouched.
    if (count) {
        result += data_ + from;
        *this = result;
    }
    return count;
}

CString CString::Left(int count) const
{
    if (count < 0) count = 0;
    return CString(data_, count < length_ ? count : length_);
}

CString CString::Mid(int first) const
{
    if (first < 0) first = 0;
    if (first > length_) first = length_;
    return CString(data_ + first);
}

CString CString::Mid(int first, int count) const
{
    CString rest = Mid(first);
    return rest.Left(count);
}

void CString::Truncate(int length)
{
    if (length >= 0 && length < length_) {
        data_[length] = L'\0';
        length_ = length;
    }
}

wchar_t* CString::GetBuffer(int minLength)
{
    // At least one character is reserved, so the pointer handed out is never the shared empty
    // buffer; GetBuffer(0) on an empty string allocates room for one character plus the
    // terminator.
    Reserve(minLength > length_ ? minLength : (length_ > 0 ? length_ : 1));
    return data_;
}

void CString::ReleaseBuffer(int newLength)
{
    if (data_ == g_emptyText)
        return;
    // The scan is bounded by capacity_ + 1, so a buffer without a terminator stops at its end; the
    // result is then clamped to capacity_ before the terminator is written.
    if (newLength < 0)
        newLength = static_cast<int>(wcsnlen(data_, static_cast<size_t>(capacity_) + 1));
    if (newLength > capacity_)
        newLength = capacity_;
    data_[newLength] = L'\0';
    length_ = newLength;
}

void CString::Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    // The list is measured through a copy because a va_list consumed by one call cannot be reused
    // by the next.
    va_copy(measure, args);
    int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length < 0) {
        Empty();
    } else {
        Reserve(length);
        _vsnwprintf(data_, static_cast<size_t>(length) + 1, format, args);
        data_[length] = L'\0';
        length_ = length;
    }
    va_end(args);
}

bool operator==(const CString& a, const wchar_t* b)
{
    return wcscmp(a.GetString(), b ? b : L"") == 0;
}

// ---- CFile -----------------------------------------------------------------------------
CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {}
CFile::~CFile() { Close(); }

BOOL CFile::Open(const wchar_t* fileName, UINT openFlags)
{
    Close();
    DWORD access = GENERIC_READ;
    // The low two bits pick the access and bits 0x70 pick the sharing; shareDenyNone and no share
    // flag both allow read and write sharing. Example: modeCreate | modeWrite gives GENERIC_WRITE
    // with CREATE_ALWAYS, which truncates; adding modeNoTruncate gives OPEN_ALWAYS instead.
    if ((openFlags & 3) == modeWrite)
        access = GENERIC_WRITE;
    else if ((openFlags & 3) == modeReadWrite)
        access = GENERIC_READ | GENERIC_WRITE;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    switch (openFlags & 0x70) {
    case shareExclusive: share = 0; break;
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    default: break;
    }
    DWORD disposition = OPEN_EXISTING;
    if (openFlags & modeCreate)
        disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    m_hFile = CreateFileW(fileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return m_hFile != INVALID_HANDLE_VALUE;
}

UINT CFile::Read(void* buffer, UINT count)
{
    DWORD read = 0;
    // A failure and the end of the file both return 0.
    if (m_hFile == INVALID_HANDLE_VALUE || !ReadFile(m_hFile, buffer, count, &read, nullptr))
        return 0;
    return read;
}

BOOL CFile::Write(const void* buffer, UINT count)
{
    DWORD written = 0;
    // TRUE only when every byte was written.
    return m_hFile != INVALID_HANDLE_VALUE && WriteFile(m_hFile, buffer, count, &written, nullptr) && written == count;
}

ULONGLONG CFile::GetLength() const
{
    LARGE_INTEGER size = {};
    if (m_hFile == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_hFile, &size))
        return 0;
    return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::Close()
{
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
}

// ---- CFileFind -------------------------------------------------------------------------
CFileFind::CFileFind() : find_(INVALID_HANDLE_VALUE), next_(), current_(), hasNext_(false), root_() {}
CFileFind::~CFileFind() { Close(); }

BOOL CFileFind::FindFile(const wchar_t* name, DWORD)
{
    Close();
    if (!name)
        name = L"*.*";
    // The name is cut to MAX_PATH - 1 characters. root_ keeps everything up to and including the
    // last backslash, so GetFilePath can prefix it; for a bare pattern it stays empty and the path
    // stays relative.
    wcsncpy(root_, name, MAX_PATH - 1);
    root_[MAX_PATH - 1] = L'\0';
    wchar_t* slash = wcsrchr(root_, L'\\');
    if (slash)
        slash[1] = L'\0';
    else
        root_[0] = L'\0';
    find_ = FindFirstFileW(name, &next_);
    hasNext_ = find_ != INVALID_HANDLE_VALUE;
    return hasNext_;
}

BOOL CFileFind::FindNextFile()
{
    if (!hasNext_)
        return FALSE;
    // Moves the look-ahead entry to current and fetches the one after it; FALSE means the entry
    // just stepped to is the last.
    current_ = next_;
    hasNext_ = ::FindNextFileW(find_, &next_) != FALSE;
    return hasNext_;
}

void CFileFind::Close()
{
    if (find_ != INVALID_HANDLE_VALUE) {
        FindClose(find_);
        find_ = INVALID_HANDLE_VALUE;
    }
    hasNext_ = false;
}

CString CFileFind::GetFileName() const { return CString(current_.cFileName); }

CString CFileFind::GetFilePath() const
{
    CString path(root_);
    path += current_.cFileName;
    return path;
}

BOOL CFileFind::IsDirectory() const { return (current_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

BOOL CFileFind::IsDots() const
{
    return IsDirectory() && (wcscmp(current_.cFileName, L".") == 0 || wcscmp(current_.cFileName, L"..") == 0);
}
