// The log file an administrator names with --log: UTF-8, one line per entry with the local time,
// every trace line of the run among them. Appended to when it exists; its folder is made when
// missing. A log that cannot be opened or written costs a warning on standard error, never the
// removal.
#pragma once

// Opens (or makes) the file and starts handing it the trace; false, with a warning on standard
// error, when it cannot be opened.
bool OpenQuietLog(const wchar_t* path);
// One line with the time; nothing when no log is open.
void LogLine(const wchar_t* text);
// Stops the trace hand-over and closes the file.
void CloseQuietLog();
