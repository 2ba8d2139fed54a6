// The driver store that VxDIFxAPI.dll works on: shared by the library and by whatever puts a
// package into the store (the suite installer, tests). README.md describes the model.
#pragma once

// One record per package in the store, named by the package's published name ("oem12.inf"),
// below HKEY_LOCAL_MACHINE in the 64-bit view.
inline constexpr wchar_t kDriverStoreKey[] = L"SOFTWARE\\DIFxModel\\DriverStore";

// REG_SZ: the fully qualified path of the INF file the package was installed from.
inline constexpr wchar_t kDriverStoreOriginalInfValue[] = L"OriginalInfPath";

// REG_MULTI_SZ, optional: fully qualified paths of the files that installing the package
// copied to the system; deleted by an uninstall with DRIVER_PACKAGE_DELETE_FILES.
inline constexpr wchar_t kDriverStoreFilesValue[] = L"Files";

// REG_MULTI_SZ, optional: instance identifiers of the devices the package is installed on.
// While it lists one, an uninstall without DRIVER_PACKAGE_FORCE is refused.
inline constexpr wchar_t kDriverStoreDevicesValue[] = L"Devices";

// The store's copy of a package's INF: this folder below the Windows directory, followed by
// the published name.
inline constexpr wchar_t kDriverStoreInfFolder[] = L"\\inf\\";

// The precompiled twin of a store INF (oem12.PNF beside oem12.inf), removed with it.
inline constexpr wchar_t kDriverStorePrecompiledExtension[] = L"PNF";
