// Placeholder until the loader and the queries are written: nothing is ever loaded.
#include "setup_description.h"

const wchar_t kSetupFileName[] = L"SetupInfo.xml";

bool LoadSetupDescription() { return false; }
bool IsSetupDescriptionLoaded() { return false; }
bool QueryNodeText(const wchar_t*, wchar_t*, size_t) { return false; }
bool QueryTextByAttrValue(const wchar_t*, const wchar_t*, wchar_t*, size_t) { return false; }
bool QueryNodeList(const wchar_t*, const char*, SetupItemList&) { return false; }
bool QuerySiblingList(const wchar_t*, const char*, SetupItemList&) { return false; }
bool QueryListByAttrValue(const wchar_t*, const wchar_t*, SetupItemList&) { return false; }
