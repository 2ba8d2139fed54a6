// Texts of the current resource module's string table (the chosen language library, or the
// executable), with the escape sequence and the title placeholder resolved.
#pragma once

#include <windows.h>

#include <cstddef>

// Writes string `id` into buffer (capacity in characters, cut to fit). A missing id leaves
// the buffer as it was, so a cleared buffer stays empty; a null buffer is ignored.
void LoadLocalizedText(UINT id, wchar_t* buffer, size_t capacity);

template <size_t N> inline void LoadLocalizedText(UINT id, wchar_t (&buffer)[N])
{
    LoadLocalizedText(id, buffer, N);
}
