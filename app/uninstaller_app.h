// The application object: start-up checks, single instance, then the wizard as a modal dialog.
#pragma once

#include "platform/mfc/mfc.h"

class UninstallerApp : public CWinApp {
public:
    // Restricts the library search (base/library_search.h) before anything else runs.
    UninstallerApp();
    // Always FALSE: the process ends when the wizard has closed; no message loop follows.
    BOOL InitInstance() override;
};

// A second start: brings the running wizard (or its open message box) to the front.
void BringRunningWizardToFront();
