/*
 * Reads the setup description for the tools through one module-level pugixml document that every
 * reader shares, so LoadToolDescription must succeed before any read finds anything. Paths and
 * wanted values go from UTF-16 to UTF-8 for pugixml. Selected element texts and attributes come
 * back to UTF-16, cut to the caller's capacity. Select runs each XPath and sorts the result into
 * document order, which makes "first" mean first in the file.
 */
#include "description.h"

#include "base/bounded_text.h"

#include <windows.h>

#include <pugixml.hpp>

#include <cstring>
#include <string>

namespace {

// Holds the last loaded file; a failed load resets it, so every later query on it selects nothing.
pugi::xml_document g_document;

// UTF-8 for pugixml; false for a text that is not valid UTF-16 (a lone surrogate), which
// then selects and matches nothing.
bool Utf8(const wchar_t* text, std::string& bytes)
{
    bytes.clear();
    if (!text || !text[0])
        return true;
    int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating NUL, so a non-empty text needs at least 2; 0 means the
    // conversion refused an invalid character.
    if (size <= 1)
        return false;
    bytes.resize(static_cast<size_t>(size));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, &bytes[0], size, nullptr, nullptr) != size)
        return false;
    // Drops the NUL the converter wrote: for "ab", size is 3 and the string keeps 2 bytes.
    bytes.resize(static_cast<size_t>(size - 1));
    return true;
}

// A value of the document into a UTF-16 buffer, cut to its capacity; "" when the value is not
// valid UTF-8.
void CopyValue(const char* value, wchar_t* text, size_t capacity)
{
    // Cleared first so that a value that fails to convert leaves "" rather than the buffer's old
    // contents.
    CopyText(text, capacity, L"");
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, value, -1, nullptr, 0);
    if (size <= 0)
        return;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, value, -1, &wide[0], size) == size)
        CopyText(text, capacity, wide.c_str());
}

void Append(DescriptionEntries& entries, const char* attribute, pugi::xml_node node)
{
    DescriptionEntry entry;
    // 1024 is the size of the entry's arrays, so longer values are cut to fit.
    CopyValue(attribute, entry.attribute, 1024);
    CopyValue(node.text().get(), entry.text, 1024);
    entries.push_back(entry);
}

pugi::xpath_node_set Select(const wchar_t* xpath)
{
    std::string query;
    // An empty or unconvertible path gives an empty set without running a query.
    if (!Utf8(xpath, query) || query.empty())
        return pugi::xpath_node_set();
    pugi::xpath_node_set nodes = g_document.select_nodes(query.c_str());
    nodes.sort();
    return nodes;
}

}  // namespace

bool LoadToolDescription(const wchar_t* path, long long& offset, const char*& error)
{
    pugi::xml_parse_result result = g_document.load_file(path, pugi::parse_default, pugi::encoding_auto);
    offset = static_cast<long long>(result.offset);
    error = result.description();
    // Drops any partly built tree, so no half-parsed content can answer queries.
    if (result.status != pugi::status_ok)
        g_document.reset();
    return result.status == pugi::status_ok;
}

bool DescriptionHasRoot(const char* name)
{
    return static_cast<bool>(g_document.child(name));
}

void ReadText(const wchar_t* xpath, wchar_t* text, size_t capacity)
{
    pugi::xpath_node_set nodes = Select(xpath);
    CopyValue(nodes.empty() ? "" : nodes.first().node().text().get(), text, capacity);
}

bool ReadTextByValue(const wchar_t* xpath, const wchar_t* value, wchar_t* text, size_t capacity)
{
    std::string wanted;
    if (!Utf8(value, wanted))
        return false;
    for (const pugi::xpath_node& selected : Select(xpath)) {
        for (const pugi::xml_attribute& attribute : selected.node().attributes()) {
            // Exact, case-sensitive byte comparison against every attribute, whatever its name.
            if (wanted == attribute.value()) {
                CopyValue(selected.node().text().get(), text, capacity);
                return true;
            }
        }
    }
    return false;
}

void ReadEntries(const wchar_t* xpath, const char* attributeName, DescriptionEntries& entries)
{
    entries.clear();
    for (const pugi::xpath_node& selected : Select(xpath))
        Append(entries, selected.node().attribute(attributeName).value(), selected.node());
}

void ReadSiblings(const wchar_t* path, const char* attributeName, DescriptionEntries& entries)
{
    entries.clear();
    std::string walk;
    if (!Utf8(path, walk))
        return;
    pugi::xml_node node = g_document.first_element_by_path(walk.c_str(), '/');
    // A path that leads nowhere yields a null node, whose type is not element, so the list stays
    // empty.
    if (node.type() != pugi::node_element)
        return;
    for (; node; node = node.next_sibling())
        Append(entries, node.attribute(attributeName).value(), node);
}

void ReadEntriesByValue(const wchar_t* xpath, const wchar_t* value, DescriptionEntries& entries)
{
    entries.clear();
    std::string wanted;
    if (!Utf8(value, wanted))
        return;
    for (const pugi::xpath_node& selected : Select(xpath)) {
        for (const pugi::xml_attribute& attribute : selected.node().attributes()) {
            // No break here: an element with two attributes equal to the value is appended twice.
            if (wanted == attribute.value())
                Append(entries, attribute.value(), selected.node());
        }
    }
}
