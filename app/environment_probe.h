// Start-up readings: which Windows runs (version code and family tag), the suite's models,
// and the language and picture libraries next to the executable.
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

// Classifies the running Windows; traces the code with the platform and version numbers.
int GetWindowsVersionCode(VersionCode& code);

// Appends the family text of the running Windows (XP and Server 2003, or later) to text.
void GetOsFamilyTag(wchar_t* text, size_t capacity);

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
