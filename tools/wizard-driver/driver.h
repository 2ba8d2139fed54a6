// The wizard driver: starts a program, finds its windows, reads them, clicks and types into
// them by a script of steps, and prints what it saw, each line with its time.
#pragma once

#include <windows.h>

#include <cstddef>

// ---- output ------------------------------------------------------------------------------
// One line on standard output, UTF-8, prefixed by the milliseconds since the driven program
// was started (since the driver started, before that). Lines from several threads never mix.
void Say(const wchar_t* format, ...);
double NowMs();
double CounterToMs(LONGLONG counter);
void SetTimeOrigin();

// Appends text in double quotes to out, with quotes, backslashes and line ends escaped.
void AppendQuoted(wchar_t* out, size_t capacity, const wchar_t* text);

// ---- windows of the driven process -----------------------------------------------------
enum class Page { None, Confirm, Progress, Complete };
const wchar_t* PageName(Page page);
bool PageFromName(const wchar_t* name, Page* page);

// The host: the visible top-level window of the wizard's class or, for another program, its
// first visible top-level window without an owner. Null when none is shown.
HWND FindHost(DWORD processId);
// A message box: a visible top-level dialog of the process other than the host.
HWND FindBox(DWORD processId, HWND host);
// The page the host shows (the visible child dialog that holds the page's own control).
Page CurrentPage(HWND host, HWND* pageWindow);
// True once CurrentPage has seen the completion page (the wizard may have hidden it since).
bool CompletePageSeen();
// A visible control with that id below root (depth first), or null.
HWND FindVisibleControl(HWND root, int id);

// Prints the host's title and the shown page's controls: texts, buttons with their state,
// list items with their columns and selection, the bar's position.
void ReadWindow(HANDLE process, HWND host);
// Prints a message box: caption, text, buttons and the style bits of its text.
void ReadBox(HWND box);

// List view of another process.
int ListItemCount(HWND list);
bool ListItemRect(HANDLE process, HWND list, int item, RECT* screenRect);
int ProgressPosition(HWND bar);

// ---- input and pictures ------------------------------------------------------------------
bool BringToFront(HWND window);
bool ClickAt(POINT screen, bool withControl);
bool ClickWindowCentre(HWND window);
// Key names: escape, enter, space, tab, up, down, f4; "alt+" before a name holds Alt.
bool PressKey(const wchar_t* name);
// The window as the screen shows it, frame and title bar included, as a 24-bit BMP file.
bool SaveWindowPicture(HWND window, const wchar_t* path, int* width, int* height);
