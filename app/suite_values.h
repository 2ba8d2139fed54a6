// Process-wide texts read from the setup description while the host window is built and
// fixed from then on (the worker reads them too).
#pragma once

// The suite's name: the host window's title and what replaces the title placeholder.
extern wchar_t SuiteTitle[1024];
// The scanner steps run only when this reads exactly "1".
extern wchar_t ScannerFlag[256];

// Fills both from the setup description; both stay empty when it is not loaded.
void ReadSuiteValues();

// The suite has a scanner: ScannerFlag reads exactly "1". Every scanner step asks this.
bool SuiteHasScanner();
