// Start-up readings: which Windows runs (version code, family tag, native 64-bit system), the
// suite's models, and the language and picture libraries next to the executable. Every reading
// of the Windows version and of the native system is made here; the other operations ask these
// functions.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The running Windows: 0, or 7 (XP) to 20 (Server 2016).
using VersionCode = std::uint32_t;

// Result of GetWindowsVersionCode.
enum : int {
    kVersionClassified = 0,
    kVersionUnavailable = 2,  // both version readings failed; the code is 0
};

// The running Windows as GetVersionExW reports it.
struct WindowsVersionReading {
    DWORD platform;        // dwPlatformId
    DWORD major;
    DWORD minor;
    BYTE productType;      // 0 without the extended record
    bool haveProductType;  // the extended record (with the product type) was read
};

// Reads the extended version record or, when Windows refuses it, the basic one; fresh on every
// call, without a trace. False, with every field 0, when both readings fail.
bool ReadWindowsVersion(WindowsVersionReading& reading);

// Classifies the running Windows; traces the code with the platform and version numbers.
int GetWindowsVersionCode(VersionCode& code);

// Windows family texts, element names in the setup description's per-family lists: one for
// XP and Server 2003 (version codes 7, 8, 12, 14), one for every later Windows.
inline constexpr wchar_t kFamilyTagXp[] = L"WinXP";
inline constexpr wchar_t kFamilyTagNt6[] = L"WinNT6";

// Trace of the Windows classification: a fixed line, then the values.
inline constexpr wchar_t kTraceVersionProbe[] = L"GetWindowsVersionCode";
inline constexpr wchar_t kTraceVersionFormat[] = L"version code %u platform %u major %u minor %u";

// Appends the family text of the running Windows (XP and Server 2003, or later) to text.
void GetOsFamilyTag(wchar_t* text, size_t capacity);

// True on a 64-bit Windows (x64 or Itanium), whatever this process is built for.
bool IsNative64BitSystem();

// A model name (and type) keeps at most this many characters; key paths built from a model
// name are sized to hold any such name whole.
constexpr size_t kModelNameMaxLength = 127;

// One model of the suite: name is its printer driver name; type is carried along.
struct SuiteModel {
    wchar_t type[256];
    wchar_t name[256];
};
using SuiteModelList = std::vector<SuiteModel>;

// Appends the models of the setup description, in file order (each field cut to 127 characters).
void BuildSuiteModelList(SuiteModelList& models);

// The host window's language and picture libraries; zero-initialise, the owner frees both.
struct ResourceLibraries {
    int driverResourceFlag;      // 1: pictures come from driverLibrary
    wchar_t languageName[256];   // the chosen language's ID, empty without one
    HMODULE languageLibrary;
    HMODULE driverLibrary;
};

// Loads a language or picture library by its full path, for its resources alone; null when it
// cannot be loaded.
HMODULE LoadResourceLibrary(const wchar_t* path);

// Loads the first language library of the setup description's list that exists next to the
// executable and makes it the current resource module, then runs LoadDriverResources.
// True when a language library was loaded.
bool LoadLanguageResources(ResourceLibraries& libraries);

// Loads the driver resource library unless the language is written right to left.
// True when it was loaded or is not wanted.
bool LoadDriverResources(ResourceLibraries& libraries);

// Frees both libraries (the program's own resources become current again when one of them
// was): they lie in the suite's system folder, whose files they would keep.
void ReleaseResourceLibraries(ResourceLibraries& libraries);
