/*
 * Looks for what a full run left of the suite and judges each find. Queues and printer drivers are
 * found by walking the spooler's registry keys and matching driver names against the models,
 * monitors by opening their keys under Monitors, packages through the driver store, and the
 * spooler and imaging services by their state. FindSuiteLeftovers clears the check and fills it in
 * that order, and Add stores each find with pending set only for stopped services. NeedsAnotherRun
 * then reads the list, and QueueIsStillThere answers the single-printer run from the same Printers
 * key.
 */
#include "sequence/leftovers.h"

#include "app/suite_values.h"
#include "base/bounded_text.h"
#include "base/handle_guards.h"
#include "base/registry.h"
#include "base/services.h"
#include "print/driver_packages.h"
#include "print/drivers_monitors.h"
#include "print/print_registry.h"

#include <windows.h>

#include <winspool.h>

#include <cwchar>
#include <iterator>

namespace {

constexpr wchar_t kDriversKeyPath[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
constexpr wchar_t kMonitorsKeyPath[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
constexpr wchar_t kQueueDriverValue[] = L"Printer Driver";
constexpr wchar_t kSpoolerService[] = L"Spooler";
constexpr wchar_t kImagingService[] = L"stisvc";
constexpr size_t kNameCapacity = 260;
constexpr size_t kMonitorNameCapacity = 1024;

// The name goes through CopyText into the fixed 260-character field; error is whatever the caller
// recorded, or ERROR_SUCCESS for a plain find.
void Add(LeftoverList& list, LeftoverKind kind, bool pending, DWORD error, const wchar_t* name)
{
    Leftover left = {kind, pending, error, {}};
    CopyText(left.name, name);
    list.push_back(left);
}

// Calls visit(key, name) for every subkey of HKLM\path.
template <class Visit> void ForEachSubkeyName(const wchar_t* path, Visit visit)
{
    ScopedKey key;
    if (!OpenRegistryKey(HKEY_LOCAL_MACHINE, path, KEY_READ, key))
        return;
    // Subkey names are at most 255 characters, so the first that cannot be read ends the list.
    WalkSubkeys(key.get(), SubkeyWalkEnd::AtFirstUnreadable, [&](const wchar_t* name) {
        visit(key.get(), name);
        return SubkeyWalkStep::Next;
    });
}

void FindQueues(const SuiteModelList& models, LeftoverList& left)
{
    // Each subkey of the Printers key is a queue; one whose key does not open, or whose driver
    // value cannot be read, is passed over and never counted as left.
    ForEachSubkeyName(kPrintersKeyPath, [&](HKEY printers, const wchar_t* name) {
        ScopedKey queue;
        if (!OpenRegistryKey(printers, name, KEY_READ, queue))
            return;
        wchar_t driver[kNameCapacity] = {};
        DWORD type = 0;
        // The byte limit passed is 259 characters (518 bytes), one short of the 260-character
        // buffer.
        if (ReadStringValue(queue.get(), kQueueDriverValue, (kNameCapacity - 1) * sizeof(wchar_t), driver,
                            kNameCapacity, type) &&
            IsSuitePrinterDriverName(models, driver))
            Add(left, LeftoverKind::kQueue, false, ERROR_SUCCESS, name);
    });
}

// A driver still registered is asked to go once more, and judged by the spooler's answer:
// gone now, in use (a queue or a job holds it: another run), refused for the deletion flag
// itself (a spooler without them; Windows takes the flag), or any other refusal.
void FindPrinterDrivers(const SuiteModelList& models, LeftoverCheck& check)
{
    // Only driver subkeys matching a model are touched, and each is asked to be deleted; a driver
    // the spooler now deletes is not left.
    ForEachSubkeyName(kDriversKeyPath, [&](HKEY, const wchar_t* name) {
        if (!IsSuitePrinterDriverName(models, name))
            return;
        if (DeletePrinterDriverExW(nullptr, nullptr, const_cast<wchar_t*>(name), DPD_DELETE_UNUSED_FILES, 0))
            return;
        DWORD error = GetLastError();
        // The spooler no longer knows the driver although its key was listed, so it counts as
        // gone.
        if (error == ERROR_UNKNOWN_PRINTER_DRIVER)
            return;
        if (error == ERROR_INVALID_PARAMETER)
            Add(check.keptBySpoolerGap, LeftoverKind::kPrinterDriver, false, error, name);
        else
            Add(check.left, LeftoverKind::kPrinterDriver, false, error, name);
    });
}

void FindMonitors(LeftoverList& left)
{
    // Each name is read into its own 1024-character buffer; an empty name is skipped, and a
    // monitor is left only when its key under Monitors still opens.
    wchar_t tcpMonitor[kMonitorNameCapacity] = {};
    wchar_t languageMonitor[kMonitorNameCapacity] = {};
    ReadSuiteMonitorNames(tcpMonitor, languageMonitor, kMonitorNameCapacity);
    for (const wchar_t* monitor : {tcpMonitor, languageMonitor}) {
        wchar_t path[kMonitorNameCapacity + 64] = {};
        ScopedKey key;
        if (monitor[0] != L'\0' && BuildSubkeyPath(path, std::size(path), kMonitorsKeyPath, monitor) &&
            OpenRegistryKey(HKEY_LOCAL_MACHINE, path, KEY_READ, key))
            Add(left, LeftoverKind::kPortMonitor, false, ERROR_SUCCESS, monitor);
    }
}

void FindPackages(LeftoverCheck& check)
{
    SetupItemList inStore;
    // When the store cannot be searched nothing is added, so unknown packages never make
    // NeedsAnotherRun true.
    if (!FindSuitePackagesInStore(inStore)) {
        check.packagesUnknown = true;
        return;
    }
    for (const SetupItem& package : inStore)
        Add(check.left, LeftoverKind::kDriverPackage, false, ERROR_SUCCESS, package.text);
}

// A service the run stopped and did not see running again: Windows starts it at the next
// start (both start automatically on a workstation), so a restart clears it.
void FindStoppedService(const wchar_t* name, LeftoverList& left)
{
    ScopedService manager;
    ScopedService service;
    if (!OpenServiceWith(name, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS, manager, service))
        return;
    SERVICE_STATUS_PROCESS status = {};
    // Here error holds the service state (SERVICE_STOPPED, for one), not an error code; a service
    // that cannot be opened or queried is not listed.
    if (ReadServiceStatus(service.get(), ServiceStatusCall::Plain, status) &&
        status.dwCurrentState != SERVICE_RUNNING)
        Add(left, LeftoverKind::kService, true, status.dwCurrentState, name);
}

}  // namespace

void FindSuiteLeftovers(const SuiteModelList& models, LeftoverCheck& check)
{
    // All three fields are reset so a second call keeps nothing from an earlier one.
    check.left.clear();
    check.keptBySpoolerGap.clear();
    check.packagesUnknown = false;
    FindQueues(models, check.left);
    // Runs after FindQueues because it deletes each suite driver it finds, which changes what the
    // spooler still holds.
    FindPrinterDrivers(models, check);
    FindMonitors(check.left);
    FindPackages(check);
    FindStoppedService(kSpoolerService, check.left);
    // The imaging service is judged only for a suite with a scanner.
    if (SuiteHasScanner())
        FindStoppedService(kImagingService, check.left);
}

bool QueueIsStillThere(const wchar_t* printerName)
{
    wchar_t path[kNameCapacity + 64] = {};
    ScopedKey key;
    // A null or empty name answers false before any path is built.
    return printerName != nullptr && printerName[0] != L'\0' &&
           BuildSubkeyPath(path, std::size(path), kPrintersKeyPath, printerName) &&
           OpenRegistryKey(HKEY_LOCAL_MACHINE, path, KEY_READ, key);
}

const wchar_t* LeftoverKindWord(LeftoverKind kind)
{
    switch (kind) {
    case LeftoverKind::kQueue:
        return L"printer queue";
    case LeftoverKind::kPrinterDriver:
        return L"printer driver";
    case LeftoverKind::kPortMonitor:
        return L"port monitor";
    case LeftoverKind::kDriverPackage:
        return L"driver package";
    case LeftoverKind::kService:
        // kService, and any value outside the enum, falls through to "service".
        break;
    }
    return L"service";
}

bool NeedsAnotherRun(const LeftoverCheck& check)
{
    // The first entry that is not pending answers true; an empty list gives false, and
    // keptBySpoolerGap and packagesUnknown are never read.
    for (const Leftover& left : check.left) {
        if (!left.pending)
            return true;
    }
    return false;
}
