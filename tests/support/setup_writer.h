// The setup description in tests: SetupInfo.xml written next to the test executable, where the
// program under test looks for it, and loaded.
#pragma once

#include <string>

// Writes SetupInfo.xml with `body` inside SERTUP_INFO, and loads it.
bool LoadSetupDescriptionWith(const std::string& body);

// Removes SetupInfo.xml and reloads, which leaves the setup description not loaded.
void UnloadSetupDescription();

// `text` as UTF-8 with the characters that XML text cannot hold as they are escaped.
std::string XmlEscaped(const std::wstring& text);
