/*
 * Builds the setup-description paths for a model family's driver folder list and its TWAIN version
 * destinations by joining a fixed prefix, the family tag and a last step into the caller's buffer;
 * false when the path was cut.
 */
#include "setup/setup_schema.h"

#include "base/bounded_text.h"

namespace {

// Every piece is appended, also after one was cut, as the steps always did.
bool JoinPieces(wchar_t* path, size_t capacity, const wchar_t* first, const wchar_t* second, const wchar_t* third)
{
    bool whole = CopyText(path, capacity, first);
    // The append stands before && so it still runs after an earlier piece was cut.
    whole = AppendText(path, capacity, second) && whole;
    whole = AppendText(path, capacity, third) && whole;
    return whole;
}

}  // namespace

bool ComposeDriverFolderListPath(wchar_t* path, size_t capacity, const wchar_t* familyTag,
                                 const wchar_t* architectureStep)
{
    return JoinPieces(path, capacity, kSetupDriverFilesPrefix, familyTag, architectureStep);
}

bool ComposeTwainVersionDestinationsPath(wchar_t* path, size_t capacity, const wchar_t* familyTag)
{
    return JoinPieces(path, capacity, kSetupTwainVersionPrefix, familyTag, kSetupTwainVersionDestinationStep);
}
