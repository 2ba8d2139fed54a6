// The import table of a loaded module: every slot through which the module calls a function
// of another library, found by the function's name. The tests replace imports of their own
// executable this way (tests/support/import_override.h), the wizard driver's probe those of
// the driven program.
#pragma once

#include <windows.h>

// Called for each slot imported by name: the library's name as the module names it, the
// function's name and the slot.
using ImportSlotVisitor = void (*)(const char* library, const char* function, void** slot, void* context);

// Visits every slot of the module's import table that is imported by name (not by ordinal).
void ForEachImportSlot(HMODULE module, ImportSlotVisitor visit, void* context);

// Writes a function's address into a slot (the table is read-only once loaded); false when
// the page could not be made writable.
bool WriteImportSlot(void** slot, void* value);
