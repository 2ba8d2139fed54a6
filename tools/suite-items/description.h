// The setup description as the suite's tools read it. The tools parse the file themselves
// and never use the uninstaller's reader (setup/): a fault in that reader then shows as a
// difference between what the installer lays down and what the uninstaller removes, instead
// of being made the same way on both sides.
//
// Every text is Unicode: values come out of pugixml as UTF-8 whatever the file's encoding,
// and the texts looked for go in as UTF-8.
#pragma once

#include <cstddef>
#include <vector>

// One element read: the value of one of its attributes (or "") and its text, both cut to
// 1023 characters.
struct DescriptionEntry {
    wchar_t attribute[1024];
    wchar_t text[1024];
};
using DescriptionEntries = std::vector<DescriptionEntry>;

// Parses the file at `path` into the tools' document. False when it cannot be read or is not
// well-formed; `offset` and `error` then tell where and what (error is pugixml's text).
bool LoadToolDescription(const wchar_t* path, long long& offset, const char*& error);
// True when the loaded document has a root element named `name`.
bool DescriptionHasRoot(const char* name);

// The text of the first element the XPath selects (document order); "" when none.
void ReadText(const wchar_t* xpath, wchar_t* text, size_t capacity);
// The text of the first selected element with an attribute, of any name, whose value is
// `value` exactly; false, leaving `text` alone, when no element has one.
bool ReadTextByValue(const wchar_t* xpath, const wchar_t* value, wchar_t* text, size_t capacity);
// Every selected element in document order, with its attribute `attributeName`.
void ReadEntries(const wchar_t* xpath, const char* attributeName, DescriptionEntries& entries);
// The element reached along the slash-separated path (first child of each name), then every
// sibling after it whatever its name, with its attribute `attributeName`.
void ReadSiblings(const wchar_t* path, const char* attributeName, DescriptionEntries& entries);
// Every selected element once for each attribute whose value is `value`.
void ReadEntriesByValue(const wchar_t* xpath, const wchar_t* value, DescriptionEntries& entries);

template <size_t N> inline void ReadText(const wchar_t* xpath, wchar_t (&text)[N])
{
    ReadText(xpath, text, N);
}
template <size_t N> inline bool ReadTextByValue(const wchar_t* xpath, const wchar_t* value, wchar_t (&text)[N])
{
    return ReadTextByValue(xpath, value, text, N);
}
