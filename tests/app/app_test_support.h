// Shared pieces of the application-shell tests: the setup description next to the test
// executable, the test resource libraries, and restoring the current resource module.
#pragma once

#include "platform/mfc/afx_core.h"
#include "setup_writer.h"
#include "platform_state.h"
#include "setup/setup_description.h"

#include <windows.h>

#include <string>

// A test resource library built next to the test executable.
inline std::wstring TestLibraryPath(const wchar_t* fileName)
{
    return ExecutableFolder() + fileName;
}

// Puts the current resource module back as it was.
class ResourceModuleScope {
public:
    ResourceModuleScope() : saved_(AfxGetResourceHandle()) {}
    ~ResourceModuleScope() { AfxSetResourceHandle(saved_); }
    ResourceModuleScope(const ResourceModuleScope&) = delete;
    ResourceModuleScope& operator=(const ResourceModuleScope&) = delete;

private:
    HINSTANCE saved_;
};

// A loaded library, freed at scope end.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {}
    ~LoadedLibrary()
    {
        if (module_)
            FreeLibrary(module_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};
