/*
 * Walks a loaded module's import descriptors from its PE headers and hands each by-name slot of
 * the import address table to a visitor. The visitor may rewrite that slot through
 * WriteImportSlot.
 */
#include "import_table.h"

void ForEachImportSlot(HMODULE module, ImportSlotVisitor visit, void* context)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    if (!base)
        return;
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return;
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        const char* library = reinterpret_cast<const char*>(base + imp->Name);
        // The name thunks and the address slots are parallel arrays. Both pointers advance
        // together, ordinal entries included, so each name stays paired with its own slot.
        DWORD names = imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk;
        auto* nameThunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + names);
        auto* addrThunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; nameThunk->u1.AddressOfData; ++nameThunk, ++addrThunk) {
            if (IMAGE_SNAP_BY_ORDINAL(nameThunk->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + nameThunk->u1.AddressOfData);
            visit(library, reinterpret_cast<const char*>(byName->Name), reinterpret_cast<void**>(&addrThunk->u1.Function),
                  context);
        }
    }
}

bool WriteImportSlot(void** slot, void* value)
{
    DWORD old = 0;
    // The page is made writable only for this one write, and its old protection is restored
    // afterwards.
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old))
        return false;
    *slot = value;
    VirtualProtect(slot, sizeof(void*), old, &old);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof(void*));
    return true;
}
