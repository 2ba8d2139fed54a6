// Links of the host's file system, which Wine shows as reparse points: made and taken away by
// the host's own ln and rm, since Wine's CreateSymbolicLinkW makes nothing.
#pragma once

#include <string>

// True when the item at `path` exists and is a reparse point.
bool IsReparsePoint(const std::wstring& path);
// Wine's name of a Windows path in the host's file system ("" outside Wine).
std::string UnixPath(const std::wstring& path);
// A symbolic link of the host at `link` that leads to `target`; false when it cannot be made.
bool MakeHostLink(const std::wstring& link, const std::wstring& target);
// A second name of the host at `link` for the file `target` (a hard link); false when it cannot
// be made.
bool MakeHostHardLink(const std::wstring& link, const std::wstring& target);
// Removes such a link itself (Wine's RemoveDirectoryW would take an empty target instead).
void RemoveHostLink(const std::wstring& link);
