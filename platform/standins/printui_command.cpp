#include "printui_command.h"

#include "base/bounded_text.h"

#include <windows.h>

namespace {

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// Reads the argument that starts at `cursor` (blanks already skipped) into `argument`.
// Returns the position after it, or nullptr when it does not fit.
const wchar_t* ReadArgument(const wchar_t* cursor, wchar_t (&argument)[kPrintUiNameCapacity])
{
    size_t used = 0;
    bool quoted = false;
    while (*cursor != L'\0' && (quoted || !IsBlank(*cursor))) {
        if (*cursor == L'"') {
            quoted = !quoted;
        } else {
            if (used + 1 >= kPrintUiNameCapacity)
                return nullptr;
            argument[used++] = *cursor;
        }
        ++cursor;
    }
    argument[used] = L'\0';
    return cursor;
}

bool SwitchIs(const wchar_t* argument, const wchar_t* name)
{
    return lstrcmpiW(argument, name) == 0;
}

// "/n" followed directly by the name, as in /n"name" or /nname.
bool IsJoinedNameSwitch(const wchar_t* argument)
{
    return argument[0] == L'/' && (argument[1] == L'n' || argument[1] == L'N') && argument[2] != L'\0';
}

}  // namespace

bool ParsePrintUiCommand(const wchar_t* commandLine, PrintUiCommand* command)
{
    bool parsed = true;
    bool deleteLocal = false;
    bool nameFollows = false;
    wchar_t argument[kPrintUiNameCapacity] = {};
    command->action = PrintUiAction::None;
    command->printerName[0] = L'\0';

    const wchar_t* cursor = commandLine ? commandLine : L"";
    while (parsed) {
        while (IsBlank(*cursor))
            ++cursor;
        if (*cursor == L'\0')
            break;
        cursor = ReadArgument(cursor, argument);
        if (cursor == nullptr) {
            parsed = false;
        } else if (nameFollows) {
            CopyText(command->printerName, argument);
            nameFollows = false;
        } else if (SwitchIs(argument, L"/dl")) {
            deleteLocal = true;
        } else if (SwitchIs(argument, L"/n")) {
            nameFollows = true;
        } else if (IsJoinedNameSwitch(argument)) {
            CopyText(command->printerName, argument + 2);
        }
        // Any other argument is a switch of a command that is not carried out.
    }

    if (parsed && deleteLocal && command->printerName[0] != L'\0')
        command->action = PrintUiAction::DeleteLocalPrinter;
    if (!parsed)
        command->printerName[0] = L'\0';
    return parsed;
}
