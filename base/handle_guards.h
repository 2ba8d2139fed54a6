// Small owners of platform handles: the handle is released when its owner leaves scope or
// when Close() is called, and holds its "none" value afterwards, so a function can return
// from anywhere without leaking and a closed handle is never used again.
#pragma once

#include <windows.h>

// Traits: Handle (the handle type), None() (the value that owns nothing), Release(handle).
template <class Traits> class ScopedHandle {
public:
    using Handle = typename Traits::Handle;

    ScopedHandle() = default;
    explicit ScopedHandle(Handle handle) : handle_(handle) {}
    ~ScopedHandle() { Close(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    Handle get() const { return handle_; }
    bool valid() const { return handle_ != Traits::None(); }
    // For calls that hand the handle back through a pointer (RegOpenKeyExW and the like).
    Handle* receive()
    {
        Close();
        return &handle_;
    }
    void Close()
    {
        if (valid())
            Traits::Release(handle_);
        handle_ = Traits::None();
    }
    // Hands the handle to another owner: this one owns nothing afterwards.
    Handle Detach()
    {
        Handle handle = handle_;
        handle_ = Traits::None();
        return handle;
    }

private:
    Handle handle_ = Traits::None();
};

struct RegistryKeyTraits {
    using Handle = HKEY;
    static HKEY None() { return nullptr; }
    static void Release(HKEY key) { RegCloseKey(key); }
};
using ScopedKey = ScopedHandle<RegistryKeyTraits>;

struct ModuleTraits {
    using Handle = HMODULE;
    static HMODULE None() { return nullptr; }
    static void Release(HMODULE module) { FreeLibrary(module); }
};
using ScopedModule = ScopedHandle<ModuleTraits>;

struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static SC_HANDLE None() { return nullptr; }
    static void Release(SC_HANDLE service) { CloseServiceHandle(service); }
};
using ScopedService = ScopedHandle<ServiceHandleTraits>;

// A file or folder opened with CreateFileW (INVALID_HANDLE_VALUE owns nothing).
struct FileHandleTraits {
    using Handle = HANDLE;
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
    static void Release(HANDLE file) { CloseHandle(file); }
};
using ScopedFile = ScopedHandle<FileHandleTraits>;
