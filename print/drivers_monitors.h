// The suite's printer drivers, port monitors and driver files, removed in one pass of the full
// uninstall, with the print spooler stopped and started around the deletion of the files.
#pragma once

// Deletes the printer drivers of every model of the setup description (each model's fax
// driver first), then its TCP port monitor and its language monitor, while the spooler runs;
// stops the spooler, deletes the driver files that the setup description lists for the running
// Windows family, and starts the spooler again. A spooler found stopped is only started; one
// found in any other state is left alone, and nothing is deleted. The single deletions are not
// checked: what cannot be deleted stays. The stop and the start are each waited for at most
// 10 s, reading the status again after a tenth of the service's wait hint (1 s to 10 s); a
// spooler that has not stopped in time is treated like one whose status is lost: no driver
// file is deleted and it is not started.
// 1 when the driver files were deleted or the spooler was started and seen running; 0 when a
// service call was refused or nothing could be done.
int RemovePrintDriversAndMonitors();
