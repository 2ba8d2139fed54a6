// The setup description: SetupInfo.xml next to the executable, loaded once into the
// process-wide SetupDocument and read only through the five queries below, by the names of
// setup_schema.h.
#pragma once

#include "setup/setup_schema.h"

#include <cstddef>
#include <vector>

// One result record: the value of an attribute of the matched element (which one depends on
// the query) and the element's text; both cut to 1023 characters.
struct SetupItem {
    wchar_t attribute[1024];
    wchar_t text[1024];
};
using SetupItemList = std::vector<SetupItem>;

// A list query hands back at most this many records (4 MB); later matches are left out. A
// description with a million entries (a few megabytes of text) would otherwise exhaust the
// memory, and the steps that look up one list's entries in another (folders and their files)
// do work that grows with the product of both lengths.
inline constexpr size_t kSetupItemListLimit = 1000;

// The file's fixed name in the executable's folder.
extern const wchar_t kSetupFileName[];

// Trace line written when the file cannot be loaded.
inline constexpr wchar_t kTraceSetupLoadFailed[] = L"Uninstall: the setup description SetupInfo.xml could not be loaded";

// Resets SetupDocument and loads the file. On a missing or malformed file: one trace line
// and false (the program then ends with exit code 1).
bool LoadSetupDescription();
// The same from a file named by its path (the suite's tools, which are handed the file).
bool LoadSetupDescriptionFrom(const wchar_t* path);
bool IsSetupDescriptionLoaded();

// Every query returns false, touching nothing, when the document is not loaded.
// Texts written to a caller's buffer are cut to its capacity (characters, terminator included).
bool QueryNodeText(const wchar_t* xpath, wchar_t* buffer, size_t capacity);
bool QueryTextByAttrValue(const wchar_t* xpath, const wchar_t* value, wchar_t* buffer, size_t capacity);
bool QueryNodeList(const wchar_t* xpath, const char* attributeName, SetupItemList& list);
bool QuerySiblingList(const wchar_t* path, const char* attributeName, SetupItemList& list);
bool QueryListByAttrValue(const wchar_t* xpath, const wchar_t* value, SetupItemList& list);

template <size_t N> inline bool QueryNodeText(const wchar_t* xpath, wchar_t (&buffer)[N])
{
    return QueryNodeText(xpath, buffer, N);
}
template <size_t N> inline bool QueryTextByAttrValue(const wchar_t* xpath, const wchar_t* value, wchar_t (&buffer)[N])
{
    return QueryTextByAttrValue(xpath, value, buffer, N);
}
