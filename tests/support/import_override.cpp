/*
 * Patches a module's import slots. The constructor walks them with ForEachImportSlot, and
 * OverrideSlot picks the ones whose library (any case) and function (exact case) match. It keeps
 * the first original value and writes the replacement. The destructor writes that original back
 * into every slot it recorded.
 */
#include "import_override.h"

#include "import_table.h"

#include <cstring>

namespace {

struct Wanted {
    const char* dll;
    const char* function;
    const void* replacement;
    std::vector<void**>* slots;
    void** original;
};

void OverrideSlot(const char* library, const char* function, void** slot, void* context)
{
    auto* wanted = static_cast<Wanted*>(context);
    if (_stricmp(library, wanted->dll) != 0 || strcmp(function, wanted->function) != 0)
        return;
    if (!*wanted->original)
        *wanted->original = *slot;
    wanted->slots->push_back(slot);
    WriteImportSlot(slot, const_cast<void*>(wanted->replacement));
}

}  // namespace

ImportOverride::ImportOverride(const char* dll, const char* function, const void* replacement, HMODULE module)
{
    // Wanted carries the names and the outputs through the callback's void* context.
    Wanted wanted = {dll, function, replacement, &slots_, &original_};
    ForEachImportSlot(module ? module : GetModuleHandleW(nullptr), &OverrideSlot, &wanted);
}

ImportOverride::~ImportOverride()
{
    for (void** slot : slots_)
        WriteImportSlot(slot, original_);
}
