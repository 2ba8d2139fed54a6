// The setup description's schema: every element and attribute that the programs read, named
// once. Operations ask for a value by these names and never spell a path themselves;
// docs/setup-description.md lists the same elements, with what each one means.
//
// The paths read with QuerySiblingList are element paths, walked one step at a time; the others
// are XPath. The TWAIN paths carry no leading slash, as the suite's installer has always
// written them; with the document as context they select the same elements.
#pragma once

#include <cstddef>
#include <iterator>

// ---- attributes ---------------------------------------------------------------------------
// A model's type, carried along with its driver name (Model_Info).
inline constexpr char kSetupTypeAttribute[] = "type";
// The ID of a list entry: a language name, a folder that files name by its value, a key, or
// an identifier that is not used.
inline constexpr char kSetupIdAttribute[] = "ID";
// Only the text is read: no attribute has an empty name.
inline constexpr char kSetupNoAttribute[] = "";

// Attribute values that single out one entry of a list (on an attribute of any name).
inline constexpr wchar_t kSetupFaxPackageMark[] = L"FAX";    // Infinpackage: the fax package
inline constexpr wchar_t kSetupDifxLibraryMark[] = L"DIFX";  // source_dll: the driver-package library

// ---- the product ------------------------------------------------------------------------
inline constexpr wchar_t kSetupSuiteTitlePath[] = L"/SERTUP_INFO/PRODUCT/Title";
inline constexpr wchar_t kSetupScannerFlagPath[] = L"/SERTUP_INFO/PRODUCT/ScannerFlag";
// The language libraries: ID = the language name, text = the library's path.
inline constexpr wchar_t kSetupLanguageListPath[] = L"/SERTUP_INFO/LANGUAGE/Lang_Info";

// ---- models, printer and fax drivers ----------------------------------------------------
// One entry per model (type; text = the printer driver name); read as a list and, for the
// first model alone, as the first match.
inline constexpr wchar_t kSetupModelListPath[] = L"/SERTUP_INFO/MODEL/Model_Info";
inline constexpr wchar_t kSetupPrinterInfPath[] = L"/SERTUP_INFO/InfInfo/Inf_Data";
// Looked up by a model's driver name (any attribute); the first one is the first fax driver.
inline constexpr wchar_t kSetupFaxModelPath[] = L"/SERTUP_INFO/FaxName/FaxModel";
inline constexpr wchar_t kSetupFaxInfPath[] = L"/SERTUP_INFO/FaxInfData/Inf_Data";
inline constexpr wchar_t kSetupLanguageMonitorPath[] = L"/SERTUP_INFO/PONEMENT/lmmonitor";
inline constexpr wchar_t kSetupTcpMonitorPath[] = L"/SERTUP_INFO/PONEMENT/tcpmonitor";

// Driver-file folders per Windows family and architecture (ID), and the files, each naming
// the ID of its folder as an attribute value: DriverFiles/<family>/x64 and .../x86.
inline constexpr wchar_t kSetupDriverFilesPrefix[] = L"/SERTUP_INFO/DriverFiles/";
inline constexpr wchar_t kSetupDriverFolderX64Step[] = L"/x64";
inline constexpr wchar_t kSetupDriverFolderX86Step[] = L"/x86";
inline constexpr wchar_t kSetupDriverFileListPath[] = L"/SERTUP_INFO/DriverFiles/File";

// ---- driver packages and OEM INF copies ---------------------------------------------------
inline constexpr wchar_t kSetupPackageInfListPath[] = L"/SERTUP_INFO/INF/Infinpackage";
inline constexpr wchar_t kSetupDifxLibraryPath[] = L"/SERTUP_INFO/DLL_NORMAL/source_dll";
inline constexpr wchar_t kSetupScannerInfListPath[] = L"/SERTUP_INFO/SCINF/InfPath";
// ID = the key looked up in the INF copies, text = the value it must have.
inline constexpr wchar_t kSetupScannerOemListPath[] = L"/SERTUP_INFO/ScannerOem/oem_data";

// ---- devices ---------------------------------------------------------------------------
inline constexpr wchar_t kSetupScannerDeviceListPath[] = L"/SERTUP_INFO/ScannerHID/ScannerInfo";
// Read as a list, and looked up by a printer driver name.
inline constexpr wchar_t kSetupDeviceFlagListPath[] = L"/SERTUP_INFO/DEVICEFLAG/Flag";
inline constexpr wchar_t kSetupUsbPrintDeviceListPath[] = L"/SERTUP_INFO/USBPrintDevice/DeviceID";

// ---- scanner parts --------------------------------------------------------------------
// TWAIN files for every Windows: every source name in every destination.
inline constexpr wchar_t kSetupTwainDestinationsPath[] = L"SERTUP_INFO/TwainFile/DstName";
inline constexpr wchar_t kSetupTwainSourcesPath[] = L"SERTUP_INFO/TwainFile/sourcefile";
// TWAIN files per Windows family: destinations TwainVer/<family>/DstName (ID), and the
// sources, each naming the ID of its destination as an attribute value.
inline constexpr wchar_t kSetupTwainVersionPrefix[] = L"SERTUP_INFO/TwainVer/";
static_assert(std::size(kSetupTwainVersionPrefix) - 1 == 21,
              "the base path of the TWAIN lists per Windows family is 21 characters long");
inline constexpr wchar_t kSetupTwainVersionDestinationStep[] = L"/DstName";
inline constexpr wchar_t kSetupTwainVersionSourcesPath[] = L"SERTUP_INFO/TwainVer/sourcefile";
// Looked up by a model's driver name: the text is the scanner's name in its device class.
inline constexpr wchar_t kSetupScannerModelPath[] = L"/SERTUP_INFO/ScannerName/ScannerModel";

// ---- processes, folders and files ---------------------------------------------------------
inline constexpr wchar_t kSetupStopProcessListPath[] = L"/SERTUP_INFO/STOPPROCESS/files";
// The suite's folder as pieces, each with its own leading backslash; read as a list and, for
// the first piece alone, as the first match.
inline constexpr wchar_t kSetupFolderPiecesPath[] = L"/SERTUP_INFO/CreateFolder/Folder/Dir";
inline constexpr wchar_t kSetupMonitorAutostartPath[] = L"/SERTUP_INFO/CreateFolder/monitorkey";
inline constexpr wchar_t kSetupUiDataFilePath[] = L"/SERTUP_INFO/CreateFolder/uidat";
inline constexpr wchar_t kSetupFaxDataFilePath[] = L"/SERTUP_INFO/CreateFolder/faxdat";
inline constexpr wchar_t kSetupScanProgramPath[] = L"/SERTUP_INFO/CreateFolder/pushexe";
inline constexpr wchar_t kSetupTwainMutexPath[] = L"/SERTUP_INFO/CreateFolder/TwainMutex";
// Paths below the printer-driver directory (ID not used).
inline constexpr wchar_t kSetupDriverDirectoryEntriesPath[] = L"/SERTUP_INFO/STOREXP/Store_Info";
// Destination folders of the program files (ID), and the files, each naming the ID of its
// destination as an attribute value.
inline constexpr wchar_t kSetupProgramDestinationListPath[] = L"/SERTUP_INFO/Program/Dst/x64";
inline constexpr wchar_t kSetupProgramFileListPath[] = L"/SERTUP_INFO/Program/sourcefile";

// ---- paths put together at run time ---------------------------------------------------------
// The driver-file folder list of a Windows family (a family tag of the environment probe) and
// an architecture step (kSetupDriverFolderX64Step or kSetupDriverFolderX86Step). False when
// the path does not fit whole; it is then cut at the capacity.
bool ComposeDriverFolderListPath(wchar_t* path, size_t capacity, const wchar_t* familyTag,
                                 const wchar_t* architectureStep);
// The TWAIN destination list of a Windows family; false, cut, when it does not fit whole.
bool ComposeTwainVersionDestinationsPath(wchar_t* path, size_t capacity, const wchar_t* familyTag);
