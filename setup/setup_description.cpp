#include "setup_description.h"

#include "base/bounded_text.h"
#include "base/trace.h"
#include "setup_document.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

const wchar_t kSetupFileName[] = L"SetupInfo.xml";

pugi::xml_document SetupDocument;

namespace {

const size_t kModulePathCapacity = 1024;
// The executable's folder, a backslash and the file name always fit.
const size_t kSetupPathCapacity = kModulePathCapacity + 1 + sizeof(kSetupFileName) / sizeof(kSetupFileName[0]);

// "<folder of the executable>\" + "\" + file name: the doubled backslash is accepted by
// Windows. False when the executable's path cannot be read whole.
bool BuildSetupFilePath(wchar_t* path, size_t capacity)
{
    wchar_t modulePath[kModulePathCapacity];
    DWORD length = GetModuleFileNameW(nullptr, modulePath, kModulePathCapacity);
    // A full buffer means the path was cut (and, before Vista, left unterminated): a cut
    // folder would name some other place.
    if (length == 0 || length >= kModulePathCapacity)
        return false;
    KeepFolderPart(modulePath);
    CopyText(path, capacity, modulePath);
    AppendText(path, capacity, L"\\");
    AppendText(path, capacity, kSetupFileName);
    return true;
}

// The whole stream, whatever its encoding (UTF-16 holds zero bytes, so no text reading).
bool ReadWholeFile(FILE* file, std::vector<char>& content)
{
    char chunk[4096];
    size_t got = 0;
    do {
        got = fread(chunk, 1, sizeof(chunk), file);
        content.insert(content.end(), chunk, chunk + got);
    } while (got == sizeof(chunk));
    return ferror(file) == 0;
}

// True when a surrogate stands without its partner: no UTF-8 form exists for it. Checked here
// because the conversion's own check (WC_ERR_INVALID_CHARS) is refused as a flag before Vista.
bool HasLoneSurrogate(const wchar_t* text)
{
    for (const wchar_t* at = text; *at; ++at) {
        bool high = *at >= 0xD800 && *at <= 0xDBFF;
        bool low = *at >= 0xDC00 && *at <= 0xDFFF;
        if (high && at[1] >= 0xDC00 && at[1] <= 0xDFFF)
            ++at;  // a whole pair
        else if (high || low)
            return true;
    }
    return false;
}

// The narrow form of a query text that pugixml compares with: UTF-8, the form in which
// pugixml hands out every value whatever the file's own encoding. False when the text is
// not valid UTF-16 (a lone surrogate); the query then matches nothing.
bool ToNarrow(const wchar_t* text, std::vector<char>& narrow)
{
    if (!text || text[0] == L'\0') {
        narrow.assign(1, '\0');
        return true;
    }
    if (HasLoneSurrogate(text))
        return false;
    int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return false;
    narrow.assign(static_cast<size_t>(needed), '\0');
    return WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), needed, nullptr, nullptr) == needed;
}

// A value of the document (UTF-8) as UTF-16, cut to the destination. A value that is not
// valid UTF-8 (pugixml passes the bytes of a file that only claims to be UTF-8 through
// unchanged) gives "": read in any code page it would name something else.
void ToWide(const char* value, wchar_t* destination, size_t capacity)
{
    CopyText(destination, capacity, L"");
    int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, value, -1, nullptr, 0);
    if (needed <= 0)
        return;
    std::vector<wchar_t> wide(static_cast<size_t>(needed));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, value, -1, wide.data(), needed) != needed)
        return;
    CopyText(destination, capacity, wide.data());
}

// Every match of the XPath in document order (a union or a reverse axis is not sorted
// by pugixml itself); an XPath that does not compile selects nothing.
pugi::xpath_node_set SelectInDocumentOrder(const char* xpath)
{
    pugi::xpath_node_set matches = SetupDocument.select_nodes(xpath);
    matches.sort();
    return matches;
}

// The text of a node: a PCDATA or CDATA node's own value, else its first such child's,
// else "" (also for an XPath match that is an attribute, which has no node).
const char* NodeText(pugi::xml_node node)
{
    return node.text().get();
}

// Nothing beyond the list's limit: every record takes 4 KB, whatever its text.
void AppendItem(SetupItemList& list, const char* attributeValue, pugi::xml_node node)
{
    if (list.size() >= kSetupItemListLimit)
        return;
    SetupItem item;
    ToWide(attributeValue, item.attribute, sizeof(item.attribute) / sizeof(item.attribute[0]));
    ToWide(NodeText(node), item.text, sizeof(item.text) / sizeof(item.text[0]));
    list.push_back(item);
}

}  // namespace

bool IsSetupDescriptionLoaded()
{
    return static_cast<bool>(SetupDocument.first_child());
}

bool LoadSetupDescription()
{
    wchar_t path[kSetupPathCapacity];
    if (!BuildSetupFilePath(path, kSetupPathCapacity))
        path[0] = L'\0';
    return LoadSetupDescriptionFrom(path);
}

bool LoadSetupDescriptionFrom(const wchar_t* path)
{
    SetupDocument.reset();
    bool loaded = false;
    FILE* file = nullptr;
    if (path && path[0] != L'\0')
        file = _wfopen(path, L"rb");
    if (file) {
        std::vector<char> content;
        if (ReadWholeFile(file, content)) {
            pugi::xml_parse_result result =
                SetupDocument.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_auto);
            loaded = result.status == pugi::status_ok && IsSetupDescriptionLoaded();
        }
        fclose(file);
    }
    if (!loaded) {
        // pugixml keeps what it parsed before an error; that part must not count as loaded.
        SetupDocument.reset();
        Trace(kTraceSetupLoadFailed);
    }
    return loaded;
}

bool QueryNodeText(const wchar_t* xpath, wchar_t* buffer, size_t capacity)
{
    if (!IsSetupDescriptionLoaded())
        return false;
    std::vector<char> query;
    pugi::xml_node node;
    if (ToNarrow(xpath, query))
        node = SetupDocument.select_node(query.data()).node();
    ToWide(NodeText(node), buffer, capacity);
    return true;
}

bool QueryTextByAttrValue(const wchar_t* xpath, const wchar_t* value, wchar_t* buffer, size_t capacity)
{
    if (!IsSetupDescriptionLoaded())
        return false;
    std::vector<char> query;
    std::vector<char> wanted;
    if (!ToNarrow(xpath, query) || !ToNarrow(value, wanted))
        return false;
    pugi::xpath_node_set matches = SelectInDocumentOrder(query.data());
    for (const pugi::xpath_node& match : matches) {
        pugi::xml_node node = match.node();
        for (pugi::xml_attribute attribute : node.attributes()) {
            if (strcmp(attribute.value(), wanted.data()) == 0) {
                ToWide(NodeText(node), buffer, capacity);
                return true;
            }
        }
    }
    return false;
}

bool QueryNodeList(const wchar_t* xpath, const char* attributeName, SetupItemList& list)
{
    if (!IsSetupDescriptionLoaded())
        return false;
    const char* name = attributeName ? attributeName : "";
    std::vector<char> query;
    bool convertible = ToNarrow(xpath, query);
    list.clear();
    if (convertible) {
        pugi::xpath_node_set matches = SelectInDocumentOrder(query.data());
        for (const pugi::xpath_node& match : matches)
            AppendItem(list, match.node().attribute(name).value(), match.node());
    }
    return true;
}

bool QuerySiblingList(const wchar_t* path, const char* attributeName, SetupItemList& list)
{
    if (!IsSetupDescriptionLoaded())
        return false;
    const char* name = attributeName ? attributeName : "";
    std::vector<char> narrowPath;
    bool convertible = ToNarrow(path, narrowPath);
    list.clear();
    if (convertible) {
        // An empty path or "/" leads to the document itself, which is no element.
        pugi::xml_node first = SetupDocument.first_element_by_path(narrowPath.data(), '/');
        if (first.type() == pugi::node_element) {
            // Every following sibling, whatever its name or kind: with the default parse
            // options only text that is not whitespace or a CDATA section can stand between
            // elements, and such a node gives a record with its own text.
            for (pugi::xml_node node = first; node; node = node.next_sibling())
                AppendItem(list, node.attribute(name).value(), node);
        }
    }
    return true;
}

bool QueryListByAttrValue(const wchar_t* xpath, const wchar_t* value, SetupItemList& list)
{
    if (!IsSetupDescriptionLoaded())
        return false;
    std::vector<char> query;
    std::vector<char> wanted;
    bool convertible = ToNarrow(xpath, query) && ToNarrow(value, wanted);
    list.clear();
    if (convertible) {
        pugi::xpath_node_set matches = SelectInDocumentOrder(query.data());
        for (const pugi::xpath_node& match : matches) {
            pugi::xml_node node = match.node();
            for (pugi::xml_attribute attribute : node.attributes()) {
                if (strcmp(attribute.value(), wanted.data()) == 0)
                    AppendItem(list, attribute.value(), node);
            }
        }
    }
    return true;
}
