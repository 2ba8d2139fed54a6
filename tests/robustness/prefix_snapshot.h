// What a prefix holds, to tell what a run took away: every file and folder of drive C: (its
// size and last write time) and every key and value (a hash of its type and data) below
// HKLM\Software, HKLM\System\CurrentControlSet and HKCU.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

struct PrefixSnapshot {
    // "F <lower-case path>" or "K <root>\<lower-case key>" or "V <root>\<key> : <value name>",
    // mapped to what identifies its content (size and time, or a hash of the value).
    std::map<std::wstring, unsigned long long> entries;
};

// Folders left out of the walk, lower case, without a trailing backslash: the temporary
// folders that other test programs of the same prefix write at any time.
PrefixSnapshot TakePrefixSnapshot(const std::vector<std::wstring>& skippedFolders);

// The entries of `before` that `after` no longer holds, or holds with other content; the
// scratch items of the test programs that run beside this one are not counted.
std::vector<std::wstring> LostEntries(const PrefixSnapshot& before, const PrefixSnapshot& after);

std::wstring LowerCase(std::wstring text);
