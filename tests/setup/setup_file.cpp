/*
 * Helpers around the setup file beside the test executable: they write it, delete it, and write
 * then load it with a message naming the step that failed. They also flatten a record list into
 * pairs and build a record that no query produces.
 */
#include "setup_file.h"

#include "base/bounded_text.h"
#include "platform_state.h"

#include <windows.h>

std::wstring SetupFilePath()
{
    return ExecutableFolder() + kSetupFileName;
}

bool WriteSetupFile(const std::string& bytes)
{
    return WriteFileBytes(SetupFilePath(), bytes.data(), bytes.size());
}

void RemoveSetupFile()
{
    DeleteFileW(SetupFilePath().c_str());
}

::testing::AssertionResult LoadSetupText(const std::string& bytes)
{
    if (!WriteSetupFile(bytes))
        return ::testing::AssertionFailure() << "cannot write " << Narrow(SetupFilePath());
    // A file that was written but does not load is reported apart from one that could not be
    // written.
    if (!LoadSetupDescription())
        return ::testing::AssertionFailure() << "the setup description did not load";
    return ::testing::AssertionSuccess();
}

std::vector<Record> Records(const SetupItemList& list)
{
    std::vector<Record> records;
    for (const SetupItem& item : list)
        records.emplace_back(item.attribute, item.text);
    return records;
}

SetupItem StaleItem()
{
    SetupItem item;
    CopyText(item.attribute, L"stale attribute");
    CopyText(item.text, L"stale text");
    return item;
}
