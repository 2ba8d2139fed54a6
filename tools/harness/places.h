// Where a test or tool process runs, and the few file and text helpers the harness itself
// needs (tests/support/platform_state.h offers them to the tests with the rest).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

std::wstring ExecutablePath();
std::wstring ExecutableFolder();          // with trailing backslash
std::wstring SystemFolder();              // GetSystemDirectoryW, no trailing backslash
std::wstring UniqueName(const wchar_t* stem);  // stem + process id + counter

bool WriteFileBytes(const std::wstring& path, const void* data, size_t size);
bool WriteTextFile(const std::wstring& path, const std::string& utf8);

std::string Narrow(const std::wstring& text);  // UTF-8
std::wstring WideFromUtf8(const std::string& utf8);
std::vector<std::wstring> TextLines(const std::wstring& text);  // without their line ends
std::wstring QuotedPath(const std::wstring& path);              // in double quotes, for a command line
