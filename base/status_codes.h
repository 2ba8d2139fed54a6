// The small results that operations return. Each name has one value and one meaning; callers
// rarely look at them, and the few that do say so.
#pragma once

// The usual three: the work was done (what could not go simply stays), what it works on is not
// there (no such folder, no device set), or there was nothing to do (an empty, refused or
// overlong name or path, a key that cannot be opened).
constexpr int kDone = 0;
constexpr int kTargetAbsent = 2;
constexpr int kNothingToDo = 3;

// Operations that answer only whether their work ran at all (the print drivers' pass, the
// single-printer removal, the device-uninstall walk, the Start-menu folder, a data file):
// note that the values run the other way round from kDone.
constexpr int kWorkRan = 1;
constexpr int kWorkNotRan = 0;
