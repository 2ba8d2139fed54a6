// Replaces one imported function in a module's import address table for the life of the
// object: the code under test, linked into the test executable, then calls the replacement.
// Used for Wine's gaps and for faults (a refused call, another Windows version, ...).
#pragma once

#include <windows.h>

#include <vector>

class ImportOverride {
public:
    // dll: the import's library name as the module names it ("KERNEL32.dll", any case).
    // module: the module whose imports are patched; null means the test executable.
    ImportOverride(const char* dll, const char* function, const void* replacement, HMODULE module = nullptr);
    ~ImportOverride();
    ImportOverride(const ImportOverride&) = delete;
    ImportOverride& operator=(const ImportOverride&) = delete;

    // False when the module does not import that function.
    bool active() const { return !slots_.empty(); }

    // The function the slot held before, to call through.
    template <class F> F original() const { return reinterpret_cast<F>(original_); }

private:
    std::vector<void**> slots_;
    void* original_ = nullptr;
};

// Overrides one function for the rest of the enclosing scope; fails the test when the
// executable does not import it.
#define OVERRIDE_IMPORT(var, dll, function, replacement)                        \
    ImportOverride var(dll, #function, reinterpret_cast<const void*>(replacement)); \
    ASSERT_TRUE(var.active()) << "no import of " #function " from " dll
