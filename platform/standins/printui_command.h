// The printer-UI command line ("/dl /n \"name\"" and the like), read into what the printer-UI
// stand-in carries out: deleting one local queue. Every other command is recognised as none.
#pragma once

#include <cstddef>

// Printer names of Windows stay well below this; a longer one is refused, never cut, so that
// a cut name can never delete another queue.
constexpr size_t kPrintUiNameCapacity = 1024;

enum class PrintUiAction { None, DeleteLocalPrinter };

struct PrintUiCommand {
    PrintUiAction action = PrintUiAction::None;
    wchar_t printerName[kPrintUiNameCapacity] = {};
};

// Switches start with '/', in any letter case and any order: "/dl" asks for the deletion of a
// local queue, "/n" names it (as the next argument or joined: /n"name"). An argument is a run
// of characters up to a blank or tab outside double quotes; the quotes themselves are dropped.
// The action is DeleteLocalPrinter only when "/dl" and a non-empty name are both present.
// Returns false, with the action None, when an argument is longer than the name capacity.
bool ParsePrintUiCommand(const wchar_t* commandLine, PrintUiCommand* command);
