// Files and folders below a trusted base folder (a profile folder, Public, ProgramData, the
// Windows or system folder), in places where an ordinary user may make links. The way from the
// base down to the path is opened one level at a time through handles that do not follow a
// reparse point, and every level stays open, without sharing its deletion, until the work is
// done: no level can be renamed, or swapped for a link, between its check and the deletion.
// A level is taken only when its handle shows no reparse point and where it really lies (its
// final path, read by handle) is its parent's place followed by its own name. A link met at any
// level stays where it is, with a trace line, and nothing beyond it is touched. The base itself
// is trusted and opened as it is, links and all. A tree is listed and deleted through handles:
// each entry opened the same way below the held folder, deleted by its handle.
//
// Trace lines: a link kept ("Not followed, a reparse point stays in place:" and the path), a
// path too long for the walk ("Not deleted, the path is too long:" and the path), and, in a tree
// deletion, what could not be deleted ("Left in place, error N:" and the path).
#pragma once

struct Outcome;

enum class BelowBaseEnd {
    Done,          // the work was done; in a tree, what could not go stays (traced)
    Absent,        // the path, or a folder on the way to it, does not exist
    LinkKept,      // a level on the way, or the path itself, is a link or lies elsewhere (traced)
    LeftInPlace,   // the path itself could not be deleted: in use, not empty, not of the kind asked for
    NotBelowBase,  // the path does not lie below the base, or does not fit (traced)
};

// Deletes the folder at `path` with everything in it, or the file at `path`. Entries that are
// links stay, and so do the folders that hold them. A read-only entry has its attributes set to
// normal and is deleted once more. `tally`, when given, counts every file and folder that went
// and every one that stayed (a link kept or a path too long among them), naming the first.
BelowBaseEnd DeleteTreeBelowBase(const wchar_t* base, const wchar_t* path, Outcome* tally = nullptr);

// Deletes the one file at `path` (a folder there stays: LeftInPlace). With `clearAttributes`
// its attributes are set to normal first, so that a read-only file goes too; without, a
// read-only file stays. Nothing is traced when the file itself cannot go. `tally`, when given,
// counts the file gone, or names what stayed with the platform's error.
BelowBaseEnd DeleteFileBelowBase(const wchar_t* base, const wchar_t* path, bool clearAttributes,
                                 Outcome* tally = nullptr);

// Removes the folder at `path` when it is empty; a folder that holds anything stays
// (LeftInPlace), without a trace line.
BelowBaseEnd RemoveEmptyFolderBelowBase(const wchar_t* base, const wchar_t* path);
