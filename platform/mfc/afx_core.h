// The non-window part of our MFC subset: the module state with the current resource handle,
// CString, CFile and CFileFind. Only what the program uses; no exceptions are thrown.
// As in MFC, members named like Win32 calls (LoadString, FindNextFile) take the W names
// through windows.h macros; callers write them as usual.
#pragma once

#include <windows.h>

#include <cstddef>

// ---- module state ----------------------------------------------------------------------
struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle;  // the executable
    HINSTANCE m_hCurrentResourceHandle;  // where dialogs, strings and bitmaps are taken from
};

// Process-wide: the worker thread sees the same resource handle as the window thread.
AFX_MODULE_STATE* AfxGetModuleState();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resources);

// ---- CString ---------------------------------------------------------------------------
class CString {
public:
    CString();
    CString(const wchar_t* text);
    CString(const wchar_t* text, int length);
    CString(const CString& other);
    ~CString();
    CString& operator=(const CString& other);
    CString& operator=(const wchar_t* text);
    CString& operator+=(const wchar_t* text);
    CString& operator+=(wchar_t ch);

    int GetLength() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }
    void Empty();
    const wchar_t* GetString() const { return data_; }
    operator const wchar_t*() const { return data_; }
    wchar_t GetAt(int index) const { return data_[index]; }

    // Loads a string-table entry from the current resource module; FALSE (text unchanged)
    // when the module holds no such entry.
    BOOL LoadString(UINT id);
    BOOL LoadString(HINSTANCE module, UINT id);

    // Replaces every non-overlapping occurrence, left to right; returns how many.
    int Replace(const wchar_t* oldText, const wchar_t* newText);
    int Find(const wchar_t* text, int start = 0) const;
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    void Truncate(int length);

    // Direct access, as MFC offers it: GetBuffer(n) gives room for n characters plus the
    // terminator; ReleaseBuffer(-1) takes the length from the terminator.
    wchar_t* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

    void Format(const wchar_t* format, ...);

    friend bool operator==(const CString& a, const wchar_t* b);
    friend bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }

private:
    void Assign(const wchar_t* text, int length);
    void Reserve(int capacity);

    wchar_t* data_;
    int length_;
    int capacity_;  // characters, terminator not counted
};

// ---- CFile -----------------------------------------------------------------------------
class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoTruncate = 0x2000,
        modeCreate = 0x1000,
    };

    CFile();
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    BOOL Open(const wchar_t* fileName, UINT openFlags);
    UINT Read(void* buffer, UINT count);
    BOOL Write(const void* buffer, UINT count);
    ULONGLONG GetLength() const;
    void Close();
    HANDLE m_hFile;
};

// ---- CFileFind -------------------------------------------------------------------------
class CFileFind {
public:
    CFileFind();
    ~CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Starts a search; TRUE when at least one entry matches. FindNextFile then steps to
    // each match in turn (the first call steps to the first) and returns FALSE on the last.
    BOOL FindFile(const wchar_t* name = L"*.*", DWORD unused = 0);
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const;
    CString GetFilePath() const;
    BOOL IsDirectory() const;
    BOOL IsDots() const;

private:
    HANDLE find_;
    WIN32_FIND_DATAW next_;     // found, not yet stepped to
    WIN32_FIND_DATAW current_;  // the entry stepped to
    bool hasNext_;
    wchar_t root_[MAX_PATH];
};
