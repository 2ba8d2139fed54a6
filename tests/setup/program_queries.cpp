/*
 * Walks a fixed table of the program's queries against whatever setup description is loaded, and
 * prepares each call so that misuse shows. Single-text reads get a canary-filled buffer of the
 * caller's size plus a guard; list reads get a list holding one stale record. Lists from earlier
 * rows supply the lookup values of later rows, so the order of the table matters. Each broken
 * promise becomes a text in the report's faults, and every non-empty text read is kept with its
 * buffer size. A row that gave back nothing is named as silent.
 */
#include "program_queries.h"

#include "setup/setup_schema.h"

#include <cwchar>

namespace {

// The program's paths by their names in the setup description's schema; the per-family ones
// as the program puts them together. The sizes are those of the callers'
// buffers (SetupItem fields where a caller reads into one).
const std::vector<ProgramQuery> kQueries = {
    // app/suite_values.cpp: the title and the scanner flag, read at start-up
    {kSetupSuiteTitlePath, Reading::First, "", 1024, ValueSource::None, nullptr, "app/suite_values.cpp"},
    {kSetupScannerFlagPath, Reading::First, "", 256, ValueSource::None, nullptr, "app/suite_values.cpp"},
    // app/environment_probe.cpp: the model list and the language libraries
    {kSetupModelListPath, Reading::List, "type", 0, ValueSource::None, nullptr, "app/environment_probe.cpp"},
    {kSetupLanguageListPath, Reading::List, "ID", 0, ValueSource::None, nullptr, "app/environment_probe.cpp"},
    // ui/confirm_page.cpp: the scan-push program and the scanner program's mutex
    {kSetupScanProgramPath, Reading::First, "", 260, ValueSource::None, nullptr, "ui/confirm_page.cpp"},
    {kSetupTwainMutexPath, Reading::First, "", 260, ValueSource::None, nullptr, "ui/confirm_page.cpp"},
    // print/printer_queues.cpp (1024) and print/drivers_monitors.cpp (1024): each model's fax driver
    {kSetupFaxModelPath, Reading::Lookup, "", 1024, ValueSource::ModelNames, nullptr, "print/printer_queues.cpp"},
    // print/drivers_monitors.cpp: the driver-file folders of both families, their files, the monitors
    {L"/SERTUP_INFO/DriverFiles/WinNT6/x64", Reading::All, "ID", 0, ValueSource::None, nullptr, "print/drivers_monitors.cpp"},
    {L"/SERTUP_INFO/DriverFiles/WinNT6/x86", Reading::All, "ID", 0, ValueSource::None, nullptr, "print/drivers_monitors.cpp"},
    {L"/SERTUP_INFO/DriverFiles/WinXP/x64", Reading::All, "ID", 0, ValueSource::None, nullptr, "print/drivers_monitors.cpp"},
    {L"/SERTUP_INFO/DriverFiles/WinXP/x86", Reading::All, "ID", 0, ValueSource::None, nullptr, "print/drivers_monitors.cpp"},
    {kSetupDriverFileListPath, Reading::AllByValue, "", 0, ValueSource::DriverFileFolderIds, nullptr, "print/drivers_monitors.cpp"},
    {kSetupLanguageMonitorPath, Reading::First, "", 1024, ValueSource::None, nullptr, "print/drivers_monitors.cpp"},
    {kSetupTcpMonitorPath, Reading::First, "", 1024, ValueSource::None, nullptr, "print/drivers_monitors.cpp"},
    // print/print_registry.cpp: the first folder piece as a key name, the autostart value, all pieces
    {kSetupFolderPiecesPath, Reading::First, "", 260, ValueSource::None, nullptr, "print/print_registry.cpp"},
    {kSetupMonitorAutostartPath, Reading::First, "", 1024, ValueSource::None, nullptr, "print/print_registry.cpp"},
    {kSetupFolderPiecesPath, Reading::List, "", 0, ValueSource::None, nullptr, "print/print_registry.cpp"},
    // print/driver_packages.cpp: packages, the fax package, the DIFx library, scanner INF files
    {kSetupPackageInfListPath, Reading::List, "", 0, ValueSource::None, nullptr, "print/driver_packages.cpp"},
    {kSetupPackageInfListPath, Reading::Lookup, "", 1024, ValueSource::Fixed, kSetupFaxPackageMark, "print/driver_packages.cpp"},
    {kSetupDifxLibraryPath, Reading::Lookup, "", 1024, ValueSource::Fixed, kSetupDifxLibraryMark, "print/driver_packages.cpp"},
    {kSetupScannerInfListPath, Reading::List, "ID", 0, ValueSource::None, nullptr, "print/driver_packages.cpp"},
    // sequence/uninstall_sequence.cpp: processes, OEM INF keys, driver-directory entries, device flags
    {kSetupStopProcessListPath, Reading::List, "", 0, ValueSource::None, nullptr, "sequence/uninstall_sequence.cpp"},
    {kSetupModelListPath, Reading::First, "", 1024, ValueSource::None, nullptr, "sequence/uninstall_sequence.cpp"},
    {kSetupPrinterInfPath, Reading::First, "", 1024, ValueSource::None, nullptr, "sequence/uninstall_sequence.cpp"},
    {kSetupFaxModelPath, Reading::First, "", 1024, ValueSource::None, nullptr, "sequence/uninstall_sequence.cpp"},
    {kSetupFaxInfPath, Reading::First, "", 1024, ValueSource::None, nullptr, "sequence/uninstall_sequence.cpp"},
    {kSetupScannerOemListPath, Reading::List, "ID", 0, ValueSource::None, nullptr, "sequence/uninstall_sequence.cpp"},
    {kSetupDriverDirectoryEntriesPath, Reading::List, "ID", 0, ValueSource::None, nullptr, "sequence/uninstall_sequence.cpp"},
    {kSetupDeviceFlagListPath, Reading::List, "ID", 0, ValueSource::None, nullptr, "sequence/uninstall_sequence.cpp"},
    // cleanup/files_folders.cpp: data files, the suite folder, program files by destination
    {kSetupUiDataFilePath, Reading::First, "", 1024, ValueSource::None, nullptr, "cleanup/files_folders.cpp"},
    {kSetupFaxDataFilePath, Reading::First, "", 1024, ValueSource::None, nullptr, "cleanup/files_folders.cpp"},
    {kSetupFolderPiecesPath, Reading::First, "", 1024, ValueSource::None, nullptr, "cleanup/files_folders.cpp"},
    {kSetupProgramDestinationListPath, Reading::All, "ID", 0, ValueSource::None, nullptr, "cleanup/files_folders.cpp"},
    {kSetupProgramFileListPath, Reading::AllByValue, "", 0, ValueSource::ProgramFolderIds, nullptr, "cleanup/files_folders.cpp"},
    // cleanup/devices.cpp: scanner prefixes, the flag of one printer driver, USB printing prefixes
    {kSetupScannerDeviceListPath, Reading::List, "ID", 0, ValueSource::None, nullptr, "cleanup/devices.cpp"},
    {kSetupDeviceFlagListPath, Reading::Lookup, "", 1024, ValueSource::ModelNames, nullptr, "cleanup/devices.cpp"},
    {kSetupUsbPrintDeviceListPath, Reading::List, "ID", 0, ValueSource::None, nullptr, "cleanup/devices.cpp"},
    // cleanup/imaging_service.cpp: the TWAIN lists, for every Windows and per family
    {kSetupTwainDestinationsPath, Reading::All, "", 0, ValueSource::None, nullptr, "cleanup/imaging_service.cpp"},
    {kSetupTwainSourcesPath, Reading::All, "", 0, ValueSource::None, nullptr, "cleanup/imaging_service.cpp"},
    {L"SERTUP_INFO/TwainVer/WinNT6/DstName", Reading::All, "ID", 0, ValueSource::None, nullptr, "cleanup/imaging_service.cpp"},
    {L"SERTUP_INFO/TwainVer/WinXP/DstName", Reading::All, "ID", 0, ValueSource::None, nullptr, "cleanup/imaging_service.cpp"},
    {kSetupTwainVersionSourcesPath, Reading::AllByValue, "", 0, ValueSource::TwainFolderIds, nullptr, "cleanup/imaging_service.cpp"},
    // cleanup/registry_cleanup.cpp: each model's scanner
    {kSetupScannerModelPath, Reading::Lookup, "", 1024, ValueSource::ModelNames, nullptr, "cleanup/registry_cleanup.cpp"},
};

// Characters written around and into the buffers before each call: any that changes beyond
// the capacity was an overrun, any that changes inside it when nothing may was a write.
const wchar_t kCanary = static_cast<wchar_t>(0xA5C3);
// Sixty-four canary characters follow each buffer, and every one of them must survive the call.
const size_t kGuardCharacters = 64;
// The size of a record's text field in characters; the attribute field is checked against the same
// count.
const size_t kRecordCapacity = sizeof(SetupItem::text) / sizeof(wchar_t);

std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; *text; ++text)
        narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return narrow;
}

// The result reads as the path, the caller in brackets, then "by a value of 5 characters" when a
// lookup value was given, then a colon and the fault.
std::string Describe(const ProgramQuery& query, const wchar_t* value, const char* fault)
{
    std::string text = Narrow(query.path) + " (" + query.caller + ")";
    if (value)
        text += " by a value of " + std::to_string(wcslen(value)) + " characters";
    return text + ": " + fault;
}

// True only when a terminator lies among the first capacity characters; wcsnlen reads no further
// than that, so a missing terminator is not searched for into the guard.
bool IsTerminatedWithin(const wchar_t* text, size_t capacity) { return wcsnlen(text, capacity) < capacity; }

bool AllCanary(const std::vector<wchar_t>& buffer, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        if (buffer[i] != kCanary)
            return false;
    }
    return true;
}

// Empty texts are not kept, so a row that only ever handed back empty strings counts as silent.
void Keep(QueryRunReport& report, const wchar_t* text, size_t capacity)
{
    if (text[0] != L'\0')
        report.texts.push_back({text, capacity});
}

// QueryNodeText or QueryTextByAttrValue into a buffer of the caller's size with a guard behind it.
void RunSingle(const ProgramQuery& query, const wchar_t* value, bool loaded, QueryRunReport& report)
{
    // For example, capacity 260 gives 324 characters, all canary: indexes 0 to 259 are what the
    // reader may fill, and 260 to 323 are the guard.
    std::vector<wchar_t> buffer(query.capacity + kGuardCharacters, kCanary);
    // A First call passes only the path, buffer and capacity; a Lookup also passes the value to
    // match.
    bool returned = query.reading == Reading::First
                        ? QueryNodeText(query.path, buffer.data(), query.capacity)
                        : QueryTextByAttrValue(query.path, value, buffer.data(), query.capacity);
    ++report.calls;
    // The guard is checked whatever the answer, since a write past the capacity is a fault even on
    // success.
    if (!AllCanary(buffer, query.capacity, buffer.size()))
        report.faults.push_back(Describe(query, value, "wrote beyond the caller's buffer"));
    // After a false answer, or with nothing loaded, the whole buffer must still be canary. A
    // Lookup may answer false with a document loaded, but a First may not.
    if (!loaded || !returned) {
        if (returned)
            report.faults.push_back(Describe(query, value, "answered true with nothing loaded"));
        if (!AllCanary(buffer, 0, query.capacity))
            report.faults.push_back(Describe(query, value, "wrote into the buffer although it answered false"));
        if (query.reading == Reading::First && loaded)
            report.faults.push_back(Describe(query, value, "answered false with a document loaded"));
        return;
    }
    // A successful answer is read as a string only once it is known to end inside the buffer.
    if (!IsTerminatedWithin(buffer.data(), query.capacity)) {
        report.faults.push_back(Describe(query, value, "left the text unterminated"));
        return;
    }
    Keep(report, buffer.data(), query.capacity);
}

// These strings must match the ones RunList compares against.
SetupItem Stale()
{
    SetupItem item;
    wcscpy(item.attribute, L"stale attribute");
    wcscpy(item.text, L"stale text");
    return item;
}

// One of the three list queries; the records are handed back for the lookups that use them.
SetupItemList RunList(const ProgramQuery& query, const wchar_t* value, bool loaded, QueryRunReport& report)
{
    // The list starts with one stale record: a false answer must leave exactly that record, and a
    // true one must replace it.
    SetupItemList list(1, Stale());
    bool returned = false;
    if (query.reading == Reading::List)
        returned = QuerySiblingList(query.path, query.attribute, list);
    else if (query.reading == Reading::All)
        returned = QueryNodeList(query.path, query.attribute, list);
    else
        returned = QueryListByAttrValue(query.path, value, list);
    ++report.calls;
    // A list query must answer true whenever a document is loaded, even if the path matches
    // nothing, and false whenever none is loaded.
    if (returned != loaded)
        report.faults.push_back(Describe(query, value, loaded ? "answered false with a document loaded"
                                                              : "answered true with nothing loaded"));
    if (!returned) {
        if (list.size() != 1 || wcscmp(list[0].text, L"stale text") != 0)
            report.faults.push_back(Describe(query, value, "changed the list although it answered false"));
        // An empty list is handed back after a false answer or an unterminated record, so no value
        // from it feeds a later lookup.
        return SetupItemList();
    }
    for (const SetupItem& item : list) {
        // An unterminated record stops the walk before Keep or wcscmp could read past its field.
        if (!IsTerminatedWithin(item.attribute, kRecordCapacity) || !IsTerminatedWithin(item.text, kRecordCapacity)) {
            report.faults.push_back(Describe(query, value, "left a record unterminated"));
            return SetupItemList();
        }
        // Only a record holding both stale strings counts as kept from before; one that matches in
        // a single field may be real data.
        if (wcscmp(item.text, L"stale text") == 0 && wcscmp(item.attribute, L"stale attribute") == 0)
            report.faults.push_back(Describe(query, value, "kept a record from before the call"));
        Keep(report, item.attribute, kRecordCapacity);
        Keep(report, item.text, kRecordCapacity);
    }
    return list;
}

// Collects the attribute of every record; the rows that feed it read "ID", so these are the folder
// IDs for later AllByValue rows.
void AppendAttributes(std::vector<std::wstring>& values, const SetupItemList& list)
{
    for (const SetupItem& item : list)
        values.push_back(item.attribute);
}

}  // namespace

const std::vector<ProgramQuery>& ProgramQueries() { return kQueries; }

QueryRunReport RunProgramQueries()
{
    QueryRunReport report;
    // Read once, so every query's answer is checked against this single state.
    bool loaded = IsSetupDescriptionLoaded();
    // The values that later lookups take from earlier lists, as the program does.
    std::vector<std::wstring> modelNames;
    std::vector<std::wstring> driverFileFolderIds;
    std::vector<std::wstring> programFolderIds;
    std::vector<std::wstring> twainFolderIds;

    for (const ProgramQuery& query : kQueries) {
        std::vector<std::wstring> values;
        switch (query.values) {
        // None runs the query once with a null value, because the empty string only gives the loop
        // one turn. Fixed runs it once with the row's text. The other sources run it once per
        // value gathered so far, which may be zero times.
        case ValueSource::None: values.push_back(L""); break;
        case ValueSource::Fixed: values.push_back(query.fixedValue); break;
        case ValueSource::ModelNames: values = modelNames; break;
        case ValueSource::DriverFileFolderIds: values = driverFileFolderIds; break;
        case ValueSource::ProgramFolderIds: values = programFolderIds; break;
        case ValueSource::TwainFolderIds: values = twainFolderIds; break;
        }
        const size_t textsBefore = report.texts.size();
        for (const std::wstring& value : values) {
            const wchar_t* given = query.values == ValueSource::None ? nullptr : value.c_str();
            if (query.reading == Reading::First || query.reading == Reading::Lookup) {
                RunSingle(query, given, loaded, report);
                continue;
            }
            SetupItemList list = RunList(query, given, loaded, report);
            std::wstring path = query.path;
            // Model names are filled only while still empty, so they come from the first
            // model-list row that yields records; the texts are kept, not the attributes.
            if (path == kSetupModelListPath) {
                if (modelNames.empty()) {
                    for (const SetupItem& item : list)
                        modelNames.push_back(item.text);
                }
            } else if (path.rfind(L"/SERTUP_INFO/DriverFiles/Win", 0) == 0) {
                AppendAttributes(driverFileFolderIds, list);
            } else if (path == kSetupProgramDestinationListPath) {
                AppendAttributes(programFolderIds, list);
            } else if (path.rfind(L"SERTUP_INFO/TwainVer/Win", 0) == 0) {
                AppendAttributes(twainFolderIds, list);
            }
        }
        // The count is compared across all values of the row. A lookup that ran zero times, or
        // whose every answer was empty or false, is therefore named silent.
        if (report.texts.size() == textsBefore)
            report.silent.push_back(Narrow(query.path) + " (" + query.caller + ")");
    }
    return report;
}
