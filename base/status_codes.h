// The numbers that removal steps carry in their outcome's code (base/outcome.h), kept because
// their callers and tests still read them: the folder deletions, the device walks and the
// registry deletions answer with these. What a step removed, and what stayed, is the outcome's
// kind, never this number. Each name has one value and one meaning.
#pragma once

// The usual three: the work was done (what could not go simply stays), what it works on is not
// there (no such folder, no device set), or there was nothing to do (an empty, refused or
// overlong name or path, a key that cannot be opened).
constexpr int kDone = 0;
constexpr int kTargetAbsent = 2;
constexpr int kNothingToDo = 3;

// Steps that answer only whether their work ran (the device-uninstall walk, the Start-menu
// folder, a data file) carry 1 or 0 in their outcome's code instead (base/outcome.h:
// kStepRan, kStepNotRan).
