/*
 * Copies the suite title and scanner flag from the setup description into process-wide arrays,
 * which SuiteHasScanner then tests.
 */
#include "suite_values.h"

#include "base/bounded_text.h"
#include "setup/setup_description.h"

#include <cwchar>

wchar_t SuiteTitle[1024] = {};
wchar_t ScannerFlag[256] = {};

void ReadSuiteValues()
{
    wchar_t title[1024] = {};
    wchar_t scannerFlag[256] = {};
    if (IsSetupDescriptionLoaded()) {
        QueryNodeText(kSetupSuiteTitlePath, title);
        QueryNodeText(kSetupScannerFlagPath, scannerFlag);
    }
    // CopyText cuts at each array's capacity; an unloaded description copies the empty locals.
    CopyText(SuiteTitle, title);
    CopyText(ScannerFlag, scannerFlag);
}

bool SuiteHasScanner()
{
    return wcscmp(ScannerFlag, L"1") == 0;
}
