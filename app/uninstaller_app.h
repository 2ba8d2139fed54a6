// The application object: start-up checks, single instance, then the wizard as a modal dialog.
#pragma once

#include "platform/mfc/mfc.h"

class UninstallerApp : public CWinApp {
public:
    // Always FALSE: the process ends when the wizard has closed; no message loop follows.
    BOOL InitInstance() override;
};

// True when the executable lies exactly three folder levels below the system directory
// (letter case aside), which is where the suite installs it.
bool RunsFromInstalledLocation(HINSTANCE instance);

// A second start: brings the running wizard (or its open message box) to the front.
void BringRunningWizardToFront();
