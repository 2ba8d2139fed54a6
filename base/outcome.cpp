/*
 * Builds and merges step outcomes. The three makers start from a default Outcome and set its kind,
 * code and counts. The Note functions count things one at a time into an outcome that a step
 * holds, and AddOutcome folds parts into a whole. Only the first thing not removed keeps its name
 * and error, so later failures add to notRemoved without replacing them.
 */
#include "base/outcome.h"

#include "base/bounded_text.h"

Outcome NothingThere(int code)
{
    Outcome outcome;
    outcome.code = code;
    return outcome;
}

Outcome Removed(int code)
{
    Outcome outcome;
    outcome.kind = OutcomeKind::kRemoved;
    outcome.code = code;
    outcome.removed = 1;
    return outcome;
}

Outcome NotRemoved(const wchar_t* what, DWORD error, int code)
{
    Outcome outcome;
    outcome.code = code;
    NoteNotRemoved(outcome, what, error);
    return outcome;
}

void NoteRemoved(Outcome& outcome)
{
    ++outcome.removed;
    if (outcome.kind == OutcomeKind::kNothingThere)
        outcome.kind = OutcomeKind::kRemoved;
}

void NoteNotRemoved(Outcome& outcome, const wchar_t* what, DWORD error)
{
    // The post-increment tests the count before this failure, so only the first one is named: a
    // second failure raises notRemoved from 1 to 2 and leaves what and error as they were.
    if (outcome.notRemoved++ == 0) {
        CopyText(outcome.what, what != nullptr ? what : L"");
        outcome.error = error;
    }
    outcome.kind = OutcomeKind::kNotRemoved;
}

void NoteDeletion(Outcome& outcome, const wchar_t* what, DWORD error)
{
    // A missing file or path counts nothing and leaves the kind as it was.
    if (error == ERROR_SUCCESS)
        NoteRemoved(outcome);
    else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        NoteNotRemoved(outcome, what, error);
}

void AddOutcome(Outcome& whole, const Outcome& part)
{
    // The whole keeps its own first failure; a part's name and error fill it only while the whole
    // has none.
    if (part.notRemoved != 0 && whole.notRemoved == 0) {
        CopyText(whole.what, part.what);
        whole.error = part.error;
    }
    whole.removed += part.removed;
    whole.notRemoved += part.notRemoved;
    // Relies on the enum's order: a part that is kNotRemoved turns a kRemoved whole into
    // kNotRemoved, never the other way.
    if (part.kind > whole.kind)
        whole.kind = part.kind;
}

const wchar_t* OutcomeWord(OutcomeKind kind)
{
    switch (kind) {
    case OutcomeKind::kRemoved:
        return L"removed";
    case OutcomeKind::kNotRemoved:
        return L"not removed";
    case OutcomeKind::kNothingThere:
        break;
    }
    return L"nothing there";
}

void KeepStepOutcome(StepOutcomeList* list, const wchar_t* step, const Outcome& outcome)
{
    if (list != nullptr)
        list->push_back(StepOutcome{step, outcome});
}
