// What the wizard driver and its probe library (loaded into the driven program) share: one
// named file mapping per driven process. The probe counts the program's own waits (every
// Sleep and SleepEx it calls through its import table), records each WM_UNINSTALL_PROGRESS
// report as the window thread takes it from its queue, and answers the driver's questions
// that only the program's own process can answer (the state of a system-menu item). It also
// records the style of every MessageBoxW call: Wine's message boxes do not show the
// right-to-left bits in their window styles.
#pragma once

#include <windows.h>

#include "ui/wizard_state.h"  // WM_UNINSTALL_PROGRESS

// Names: the prefix followed by the driven process's id in decimal.
#define PROBE_MAPPING_PREFIX L"Local\\VellixWizardProbe."
#define PROBE_ASK_PREFIX L"Local\\VellixWizardProbeAsk."
#define PROBE_DONE_PREFIX L"Local\\VellixWizardProbeDone."

constexpr LONG kProbeMaxReports = 256;

enum ProbeQuestion : LONG {
    PROBE_ASK_NONE = 0,
    PROBE_ASK_CLOSE_ITEM = 1,  // GetMenuState of SC_CLOSE in the window's system menu
};

struct ProbeReport {
    LONGLONG counter;  // QueryPerformanceCounter when the window thread took the report
    UINT64 wParam;
    INT64 lParam;
};

constexpr LONG kProbeMaxWaits = 512;

struct ProbeWait {
    LONGLONG counter;  // when the wait began
    LONGLONG elapsedCounter;
    DWORD requestedMs;
    DWORD threadId;
    DWORD callerRva;  // where in the program's executable the wait was asked for (0: elsewhere)
};

struct ProbeShared {
    // Written by the driver before the probe is loaded.
    DWORD windowThread;  // the thread whose messages are watched
    // Written by the probe.
    volatile LONG ready;         // 1: waits are counted and reports recorded; -1: set-up failed
    volatile LONG patchedSlots;  // import slots redirected to the counting waits
    volatile LONG waitCount;
    volatile LONGLONG waitRequestedMs;
    volatile LONGLONG waitElapsedCounter;  // performance-counter ticks spent in the waits
    volatile LONG reportCount;
    ProbeReport reports[kProbeMaxReports];
    ProbeWait waits[kProbeMaxWaits];  // the first waits, each as it happened
    volatile LONG boxCount;           // MessageBoxW calls of the program, with their styles
    UINT boxStyles[64];
    // One question at a time: the driver fills question and window, signals "ask", waits for
    // "done" and reads the answer.
    volatile LONG question;
    UINT64 window;
    volatile LONG answer;
    volatile LONG answerError;  // GetLastError when the question could not be answered
};
