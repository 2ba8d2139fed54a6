// Printer drivers and local queues made in the prefix's spooler for tests, and removed again.
#pragma once

#include <string>

// True when a queue of that name opens.
bool QueueExists(const std::wstring& name);

// Adds a version-3 x64 printer driver whose driver, data and configuration files are the
// three given files (the spooler copies them). Returns "" when done, else what failed.
std::string AddTestPrinterDriver(const std::wstring& name, const std::wstring (&files)[3]);

// Adds a local queue on `port` with the winprint processor and RAW data. Returns "" when the
// queue was added and opens, else what failed.
std::string AddTestQueue(const std::wstring& name, const std::wstring& driver, const std::wstring& port);

// Deletes the queue when it opens with every right.
void DeleteTestQueue(const std::wstring& name);
