// Every query that the program makes of the setup description, as a table, and a runner that
// makes them all against whatever is loaded, with the callers' own buffer sizes, and checks
// what the queries promise: no write beyond a buffer, every text terminated inside it, the
// documented results when nothing is loaded.
#pragma once

#include "setup/setup_description.h"

#include <cstddef>
#include <string>
#include <vector>

enum class Reading {
    First,       // QueryNodeText
    Lookup,      // QueryTextByAttrValue
    All,         // QueryNodeList
    List,        // QuerySiblingList
    AllByValue,  // QueryListByAttrValue
};

// Where the values of a lookup come from: a fixed text, or every text or attribute of the
// records of another query of the table (as the program feeds model names and folder IDs).
enum class ValueSource { None, Fixed, ModelNames, DriverFileFolderIds, ProgramFolderIds, TwainFolderIds };

struct ProgramQuery {
    const wchar_t* path;
    Reading reading;
    const char* attribute;  // List and All: the attribute read into the records
    size_t capacity;        // First and Lookup: the caller's buffer, in characters
    ValueSource values;
    const wchar_t* fixedValue;
    const char* caller;     // the file of the program that makes the query
};

const std::vector<ProgramQuery>& ProgramQueries();

// One text that a query handed back, with the size of the buffer it was written into.
struct ReadText {
    std::wstring text;
    size_t capacity;
};

struct QueryRunReport {
    size_t calls = 0;
    std::vector<std::string> faults;  // every broken promise, with the query that broke it
    std::vector<ReadText> texts;      // every non-empty text and attribute handed back
    std::vector<std::string> silent;  // the queries of the table that handed back nothing at all
};

// Makes every query of the table once (a lookup once per value), in table order.
QueryRunReport RunProgramQueries();
