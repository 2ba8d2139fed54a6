#include "localized_text.h"

#include "base/bounded_text.h"
#include "app/constants.h"
#include "app/suite_values.h"
#include "platform/mfc/afx_core.h"

#include <cwchar>

namespace {

// Each replacement shortens the text, so rescanning from the start always comes to an end.
static_assert(sizeof(kTextEscapeReplacement) < sizeof(kTextEscape), "an escape must be longer than what it stands for");

// Longest text after the escapes are resolved, and after the title is put in.
constexpr int kEscapedTextLimit = 511;
constexpr int kPreparedTextLimit = 1023;

void ResolveEscapes(CString& text)
{
    const int escapeLength = static_cast<int>(wcslen(kTextEscape));
    for (int at = text.Find(kTextEscape); at >= 0; at = text.Find(kTextEscape)) {
        CString resolved = text.Left(at);
        resolved += kTextEscapeReplacement;
        resolved += text.Mid(at + escapeLength).GetString();
        text = resolved;
    }
}

}  // namespace

void LoadLocalizedText(UINT id, wchar_t* buffer, size_t capacity)
{
    if (!buffer)
        return;
    CString text;
    if (!text.LoadString(id))
        return;
    ResolveEscapes(text);
    text.Truncate(kEscapedTextLimit);
    text.Replace(kTitlePlaceholder, SuiteTitle);
    text.Truncate(kPreparedTextLimit);
    CopyText(buffer, capacity, text);
}
