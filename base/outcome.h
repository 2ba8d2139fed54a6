// What a removal step did, in one shape for every step: it removed something, it found nothing
// to remove, or it could not remove something (the first such thing named, with the platform's
// error). A run keeps one per step; the console program's exit code and its log read them.
// The steps that undo rather than delete count the same way: a program ended, a device marked
// for reinstallation or removed, the imaging service stopped for the scanner files or started
// again afterwards is one thing "removed"; one that could not be is "not removed".
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

// Worst last: adding outcomes keeps the worse kind.
enum class OutcomeKind : unsigned char { kNothingThere = 0, kRemoved = 1, kNotRemoved = 2 };

constexpr size_t kOutcomeWhatCapacity = 260;

struct Outcome {
    OutcomeKind kind = OutcomeKind::kNothingThere;
    // The step's own number where its callers read one (0, 1, 2 or 3 as that step defines
    // them); the kind, not this, says whether something stayed.
    int code = 0;
    DWORD error = ERROR_SUCCESS;           // why the first thing not removed stayed
    wchar_t what[kOutcomeWhatCapacity] = {};  // the first thing not removed, cut to fit
    unsigned removed = 0;                  // how many things went
    unsigned notRemoved = 0;               // how many stayed
};

// The code of a step that answers only whether its work ran.
constexpr int kStepRan = 1;
constexpr int kStepNotRan = 0;

Outcome NothingThere(int code = 0);
Outcome Removed(int code = 0);
Outcome NotRemoved(const wchar_t* what, DWORD error, int code = 0);

// Counts one thing gone, or one that stayed (the first one that stayed is the one named).
void NoteRemoved(Outcome& outcome);
void NoteNotRemoved(Outcome& outcome, const wchar_t* what, DWORD error);
// Counts one deletion by the platform's answer: ERROR_SUCCESS removed it, a file, path or key
// not found had nothing there, any other answer left `what` in place.
void NoteDeletion(Outcome& outcome, const wchar_t* what, DWORD error);
// Adds a part's counts and kind into a whole; the whole keeps its own code.
void AddOutcome(Outcome& whole, const Outcome& part);

// "removed", "nothing there", "not removed".
const wchar_t* OutcomeWord(OutcomeKind kind);

// One step of a run and what it did; `step` names the step (a fixed text).
struct StepOutcome {
    const wchar_t* step;
    Outcome outcome;
};
using StepOutcomeList = std::vector<StepOutcome>;

// Appends to a run's list when the run keeps one (list may be null).
void KeepStepOutcome(StepOutcomeList* list, const wchar_t* step, const Outcome& outcome);
