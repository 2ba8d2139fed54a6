/*
 * Builds broken, extreme or hostile variants of a demo setup-description XML file, each returned
 * with a label and an Expect value marking whether the case should load or fail. DemoDescription
 * reads the demo copy beside the executable once, and every generator derives its bytes from that
 * cached string. The generators change it by plain substitution (Replaced), by splicing content
 * into the model list (WithAfterModels), by rewriting every text and attribute value
 * (RewriteValues), or by re-encoding it (Utf16Le). The case generators return fixed lists, while
 * DescriptionMutator returns a freshly damaged copy on each Next call, driven by the state_ it
 * keeps between calls.
 */
#include "bad_descriptions.h"

#include "platform_state.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <functional>

namespace {

// Name of the demo copy looked up in the executable's folder; DemoDescription builds its wide path
// from these bytes one char per wchar_t, so it must stay ASCII.
const char kDemoCopyName[] = "demo-SetupInfo.xml";

std::string ReadWholeFile(const std::wstring& path)
{
    std::string bytes;
    // A missing or unreadable file yields an empty string rather than an error, so every generator
    // then works on empty input.
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return bytes;
    char chunk[4096];
    size_t got = 0;
    // Reads in 4096-byte chunks until fread returns 0, which covers both end of file and a read
    // error; binary mode keeps CR/LF and any zero bytes as they are.
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.append(chunk, got);
    fclose(file);
    return bytes;
}

std::string Repeat(const std::string& piece, size_t times)
{
    std::string text;
    // Reserving piece.size() * times up front keeps the large repeats (up to a million copies in
    // DeepNesting) from reallocating on every append.
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The demo's root element and what it holds, without the declaration and the comment before it.
std::string DemoBody()
{
    const std::string& demo = DemoDescription();
    // If the root tag is absent, the whole demo is returned unchanged, so callers still get text
    // to wrap or re-declare.
    size_t root = demo.find("<SERTUP_INFO>");
    return root == std::string::npos ? demo : demo.substr(root);
}

// Replaces every piece of text between tags that is not only whitespace, and every attribute
// value, by what the functions make of it; comments, the declaration and CDATA stay.
std::string RewriteValues(const std::string& xml, const std::function<std::string(const std::string&)>& text,
                          const std::function<std::string(const std::string&)>& attribute)
{
    // A single left-to-right scan that copies markup as it is and sends only the value parts
    // through the two callbacks; `i` always points at the next unconsumed byte of `xml`.
    std::string out;
    size_t i = 0;
    while (i < xml.size()) {
        if (xml[i] == '<') {
            size_t end = std::string::npos;
            // A comment ends at "-->", so `end` is moved from the first dash onto the closing '>'
            // before the common copy below.
            if (xml.compare(i, 4, "<!--") == 0) {
                end = xml.find("-->", i);
                if (end != std::string::npos)
                    end += 2;
            } else if (xml.compare(i, 2, "<?") == 0 || xml.compare(i, 2, "<!") == 0) {
                // Processing instructions, the declaration and anything else opening with "<!" end
                // at the first '>' after them.
                end = xml.find('>', i);
            }
            // When no terminator was found, `end` stays npos and the construct falls through to
            // the tag loop below, which copies it to the next '>' or to the end of input.
            if (end != std::string::npos) {
                out.append(xml, i, end + 1 - i);
                i = end + 1;
                continue;
            }
            // A tag: copy it, rewriting each quoted value.
            while (i < xml.size() && xml[i] != '>') {
                // Each byte of the tag is copied; when it is a quote, the text up to the matching
                // quote goes through `attribute`, so `x="a'b"` passes `a'b` as one value.
                char quote = xml[i];
                out.push_back(xml[i++]);
                if (quote == '"' || quote == '\'') {
                    size_t close = xml.find(quote, i);
                    // An unclosed quote takes the rest of the input as the value, and the outer
                    // loop then ends because `i` reaches the end.
                    if (close == std::string::npos)
                        close = xml.size();
                    out += attribute(xml.substr(i, close - i));
                    i = close;
                    if (i < xml.size())
                        out.push_back(xml[i++]);
                }
            }
            // Copies the closing '>' when there is one; at end of input nothing is left to copy.
            if (i < xml.size())
                out.push_back(xml[i++]);
            continue;
        }
        // Text runs to the next '<' or to the end of input.
        size_t next = xml.find('<', i);
        if (next == std::string::npos)
            next = xml.size();
        std::string piece = xml.substr(i, next - i);
        // Whitespace-only runs, such as the indentation between tags, are kept so that the layout
        // and line structure survive the rewrite.
        out += piece.find_first_not_of(" \t\r\n") == std::string::npos ? piece : text(piece);
        i = next;
    }
    return out;
}

// The demo with `inserted` placed just after the last model of the model list.
std::string WithAfterModels(const std::string& inserted)
{
    std::string xml = DemoDescription();
    // Inserting at the first "</MODEL>" places the new content inside the model list, after its
    // last child and before its end tag.
    size_t at = xml.find("</MODEL>");
    return xml.insert(at, inserted);
}

// UTF-8 to UTF-16 LE bytes, with a byte order mark when asked.
std::string Utf16Le(const std::string& utf8, bool byteOrderMark)
{
    std::string bytes = byteOrderMark ? std::string("\xFF\xFE", 2) : std::string();
    // The first call only measures the UTF-16 length; the second fills a buffer of exactly that
    // size.
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    // Each UTF-16 code unit is written low byte first: 'A' (0x0041) becomes 0x41 0x00, and a
    // character beyond the basic plane becomes two code units, so four bytes.
    for (wchar_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

std::string Declared(const std::string& encoding)
{
    // Puts a new declaration naming `encoding` in front of the unchanged UTF-8 body, so the
    // declared and the actual encodings can disagree.
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n" + DemoBody();
}

std::string Replaced(std::string xml, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // matched again: Replaced("aa", "a", "ab") gives "abab".
    for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size()))
        xml.replace(at, from.size(), to);
    return xml;
}

// Markup and text fragments that the mutations drop in.
const char* const kTokens[] = {
    "<", ">", "</", "/>", "<a>", "</a>", "<Model_Info>", "</Model_Info>", "&", "&amp;", "&#", "&#x", "&#0;",
    "&#xD800;", "&#x110000;", "&#99999999999;", "&lt;", "&nope;", "<![CDATA[", "]]>", "<!--", "-->", "<?", "?>",
    "<!DOCTYPE a [<!ENTITY e \"x\">]>", "<!DOCTYPE", "\"", "'", "=", " ID=\"", " Model=\"Vellix MF-3300 Series\"",
    " Dst=\"SUITE\"", " ID=\"NT6_X64\"", "SERTUP_INFO", "Model_Info", "/SERTUP_INFO", "\xC3\xA9", "\xE6\x89\x93",
    "\xF0\x9F\x96\xA8", "\xFF", "\xC0\x80", "\xEF\xBB\xBF", "\xFF\xFE", "" /* a zero byte */, "\n", "\t",
    "\\", "\\\\?\\", "%Systembit%", "..\\", "%TITLE%",
};
// Element and attribute names that mutation case 8 writes over an existing name, so renamed tags
// mostly stay names the loader looks for.
const char* const kNames[] = {
    "SERTUP_INFO", "PRODUCT", "Title", "ScannerFlag", "LANGUAGE", "Lang_Info", "MODEL", "Model_Info", "InfInfo",
    "Inf_Data", "FaxName", "FaxModel", "STOPPROCESS", "files", "CreateFolder", "Folder", "Dir", "INF",
    "Infinpackage", "DLL_NORMAL", "source_dll", "DEVICEFLAG", "Flag", "TwainFile", "DstName", "sourcefile",
    "Program", "Dst", "x64", "x86", "DriverFiles", "WinNT6", "WinXP", "File", "TwainVer", "a",
};

}  // namespace

const std::string& DemoDescription()
{
    // A function-local static, so the file is read once on first use and every later caller shares
    // the same string; sizeof - 1 leaves out the terminating zero.
    static const std::string demo = ReadWholeFile(ExecutableFolder() + std::wstring(kDemoCopyName, kDemoCopyName + sizeof(kDemoCopyName) - 1));
    return demo;
}

// substr clamps the length, so a length past the end gives the whole demo.
std::string Truncated(size_t length) { return DemoDescription().substr(0, length); }

// Fills with a repeating 62-character cycle: length 64 gives "0…9A…Za…z01", so the cycle position
// shows where a value was cut.
std::string PatternText(size_t length)
{
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = kAlphabet[i % (sizeof(kAlphabet) - 1)];
    return text;
}

std::string WithEveryValue(const std::string& value)
{
    // The same constant goes to both callbacks, so text and attribute values all become `value`,
    // while whitespace-only text stays.
    auto replace = [&value](const std::string&) { return value; };
    return RewriteValues(DemoDescription(), replace, replace);
}

std::vector<BadDescription> WrongRoots()
{
    // The body starts at the root's start tag, so cases built from it carry no declaration.
    std::string body = DemoBody();
    return {
        {"root of another name", Replaced(DemoDescription(), "SERTUP_INFO", "SETUP_INFO"), Expect::Loads},
        {"root in small letters", Replaced(DemoDescription(), "SERTUP_INFO", "sertup_info"), Expect::Loads},
        {"root inside another element", "<Installer>" + body + "</Installer>", Expect::Loads},
        {"root with a namespace prefix",
         Replaced(Replaced(body, "<SERTUP_INFO>", "<v:SERTUP_INFO xmlns:v=\"urn:vellix\">"), "</SERTUP_INFO>",
                  "</v:SERTUP_INFO>"),
         Expect::Loads},
        {"root's children at the top", Replaced(Replaced(body, "<SERTUP_INFO>", ""), "</SERTUP_INFO>", ""), Expect::Loads},
    };
}

std::vector<BadDescription> WrongEncodingDeclarations()
{
    std::string body = DemoBody();
    // Swaps the title for one holding a single raw byte that is not valid UTF-8, under a utf-8
    // declaration; if the demo title differs, the text stays unchanged.
    std::string latin1Title = Replaced(Declared("utf-8"), "Vellix Print &amp; Scan Suite", "Vellix Imprim\xE9 Suite");
    return {
        {"UTF-8 declared as UTF-16", Declared("UTF-16"), Expect::Loads},
        {"UTF-8 declared as ISO-8859-1", Declared("ISO-8859-1"), Expect::Loads},
        {"UTF-8 declared as Shift_JIS", Declared("Shift_JIS"), Expect::Loads},
        {"UTF-8 declared as EBCDIC", Declared("EBCDIC-CP-US"), Expect::Loads},
        {"unknown encoding", Declared("no-such-encoding"), Expect::Loads},
        {"empty encoding", Declared(""), Expect::Loads},
        {"overlong encoding name", Declared(PatternText(100000)), Expect::Loads},
        {"Latin-1 byte declared as UTF-8", latin1Title, Expect::Loads},
        {"invalid UTF-8 sequences", Replaced(Declared("utf-8"), "Vellix LX-2100", "Vellix \xC0\x80\xFF\xFE\xED\xA0\x80 LX"), Expect::Loads},
        {"UTF-16 LE declared as UTF-8, no byte order mark", Utf16Le(Declared("utf-8"), false), Expect::Loads},
        {"UTF-16 LE declared as ISO-8859-1, with byte order mark", Utf16Le(Declared("ISO-8859-1"), true), Expect::Loads},
        {"UTF-16 LE byte order mark before UTF-8", std::string("\xFF\xFE", 2) + Declared("utf-8"), Expect::Fails},
        {"UTF-16 BE byte order mark before UTF-8", std::string("\xFE\xFF", 2) + Declared("utf-8"), Expect::Fails},
        {"UTF-32 LE byte order mark before UTF-8", std::string("\xFF\xFE\0\0", 4) + Declared("utf-8"), Expect::Fails},
        {"UTF-8 byte order mark before UTF-16 LE", "\xEF\xBB\xBF" + Utf16Le(Declared("utf-16"), false), Expect::Fails},
        {"UTF-16 LE with an odd byte count", Utf16Le(Declared("utf-16"), true) + "<", Expect::Loads},
        {"declaration after the root", body + "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", Expect::Loads},
    };
}

std::vector<BadDescription> EmptyElements()
{
    auto empty = [](const std::string&) { return std::string(); };
    // Every non-blank text and every attribute value becomes empty, while element names and layout
    // stay.
    std::string emptied = RewriteValues(DemoDescription(), empty, empty);
    // Every element closed on itself: <Title/>, <Model_Info type=""/>.
    std::string selfClosed = emptied;
    // Each "></" is the gap between a tag's '>' and the next end tag; the search resumes one byte
    // later because the replacement shortens the text.
    for (size_t at = selfClosed.find("></"); at != std::string::npos; at = selfClosed.find("></", at + 1)) {
        // Steps back to the '<' that opens the tag ending at `at`; no value can hold a '<' after
        // the rewrite above, so this is the tag's own start.
        size_t open = selfClosed.rfind('<', at);
        if (selfClosed[open + 1] == '/' || selfClosed[at - 1] == '/')
            continue;  // an end tag, or an element already closed on itself, followed by an end tag
        size_t close = selfClosed.find('>', at + 1);
        // Replaces "></Title>" with "/>": for "<Title></Title>", `at` is the '>' of the start tag,
        // `close` the last '>', and the result is "<Title/>".
        selfClosed.replace(at, close + 1 - at, "/>");
    }
    // The root's children without anything in them.
    std::string shells = "<SERTUP_INFO>";
    // Names of root sections; each becomes a self-closed element, so the root keeps its sections
    // but every one of them is empty.
    for (const char* name : {"PRODUCT", "LANGUAGE", "MODEL", "InfInfo", "FaxName", "FaxInfData", "STOPPROCESS",
                             "CreateFolder", "INF", "DLL_NORMAL", "SCINF", "ScannerOem", "ScannerHID", "STOREXP",
                             "DEVICEFLAG", "USBPrintDevice", "PONEMENT", "TwainFile", "DriverFiles", "TwainVer",
                             "Program", "ScannerName"})
        shells += std::string("<") + name + "/>";
    shells += "</SERTUP_INFO>";
    return {
        {"every text and attribute empty", emptied, Expect::Loads},
        {"every element closed on itself", selfClosed, Expect::Loads},
        {"every section empty", shells, Expect::Loads},
        {"empty root", "<SERTUP_INFO/>", Expect::Loads},
    };
}

std::vector<BadDescription> DeepNesting()
{
    std::vector<BadDescription> cases;
    // Each depth adds three cases: balanced nesting, nested models with text, and start tags never
    // closed.
    for (size_t depth : {1000u, 100000u, 1000000u}) {
        std::string label = std::to_string(depth) + " levels";
        cases.push_back({label + " after the models", WithAfterModels(Repeat("<n>", depth) + Repeat("</n>", depth)),
                         Expect::Loads});
        cases.push_back({label + " of models in a model",
                         WithAfterModels(Repeat("<Model_Info type=\"deep\">x", depth) + Repeat("</Model_Info>", depth)),
                         Expect::Loads});
        cases.push_back({label + " never closed", WithAfterModels(Repeat("<n>", depth)), Expect::Fails});
    }
    // Nests the model-list section itself, with one model at the bottom.
    cases.push_back({"100000 sections of the same name",
                     "<SERTUP_INFO>" + Repeat("<MODEL>", 100000) + "<Model_Info>deepest</Model_Info>" +
                         Repeat("</MODEL>", 100000) + "</SERTUP_INFO>",
                     Expect::Loads});
    return cases;
}

std::vector<BadDescription> ThousandsOfSiblings()
{
    // One pass builds all seven lists, so the i-th entries of each share the number i, e.g. Flag
    // ID "Model 7" names the model "Model 7".
    const size_t count = 5000;
    std::string models, faxModels, flags, folders, files, pieces, processes, stray;
    for (size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        models += "<Model_Info type=\"P\">Model " + n + "</Model_Info>";
        faxModels += "<FaxModel Model=\"Model " + n + "\">Fax " + n + "</FaxModel>";
        flags += "<Flag ID=\"Model " + n + "\">USBPRINT\\M" + n + "</Flag>";
        folders += "<x64 ID=\"D" + n + "\">\\Vellix\\F" + n + "</x64>";
        files += "<sourcefile Dst=\"D" + n + "\">x64\\F" + n + ".exe</sourcefile>";
        pieces += "<Dir>\\P" + n + "</Dir>";
        processes += "<files>P" + n + ".exe</files>";
        // Only the first 300 entries get the interleaved comment, text and CDATA, to keep this
        // case smaller.
        if (i < 300)
            stray += "<files>S" + n + ".exe</files><!-- note -->text " + n + "<![CDATA[cdata]]>";
    }
    return {
        {"5000 models with fax drivers and device flags",
         "<SERTUP_INFO><MODEL>" + models + "</MODEL><FaxName>" + faxModels + "</FaxName><DEVICEFLAG>" + flags +
             "</DEVICEFLAG></SERTUP_INFO>",
         Expect::Loads},
        {"5000 program folders and files",
         "<SERTUP_INFO><Program><Dst>" + folders + "</Dst>" + files + "</Program></SERTUP_INFO>", Expect::Loads},
        {"5000 folder pieces and processes",
         "<SERTUP_INFO><CreateFolder><Folder>" + pieces + "</Folder></CreateFolder><STOPPROCESS>" + processes +
             "</STOPPROCESS></SERTUP_INFO>",
         Expect::Loads},
        {"300 processes with comments, text and CDATA between",
         "<SERTUP_INFO><STOPPROCESS>" + stray + "</STOPPROCESS></SERTUP_INFO>", Expect::Loads},
        {"the demo with 20000 more models", WithAfterModels(Repeat("<Model_Info type=\"P\">More</Model_Info>\n", 20000)),
         Expect::Loads},
    };
}

std::vector<BadDescription> CharactersBeyondTheAnsiCodePage()
{
    // Chinese, an emoji beyond the basic plane, Arabic, Hebrew, a combining mark, U+FFFD, a
    // private-use character and U+FFFF, all as UTF-8.
    const std::string mixed =
        "\xE6\x89\x93\xE5\x8D\xB0\xE6\x9C\xBA \xF0\x9F\x96\xA8 \xD8\xB7\xD8\xA7\xD8\xA8\xD8\xB9\xD8\xA9 "
        "\xD7\x9E\xD7\x93\xD7\xA4\xD7\xA1\xD7\xAA e\xCC\x81 \xEF\xBF\xBD \xEE\x80\x80 \xEF\xBF\xBF";
    // Appends the mixed characters to every non-blank text and attribute value.
    auto append = [&mixed](const std::string& value) { return value + mixed; };
    std::string everywhere = RewriteValues(DemoDescription(), append, append);
    // The declaration is renamed only where it reads exactly encoding="utf-8"; the text is then
    // re-encoded as UTF-16 LE with a byte order mark.
    std::string utf16 = Utf16Le(Replaced(everywhere, "encoding=\"utf-8\"", "encoding=\"utf-16\""), true);
    std::string loneSurrogate = utf16;
    // The 12 bytes are "Title>" in UTF-16 LE, found at its first occurrence.
    size_t title = loneSurrogate.find(std::string("T\0i\0t\0l\0e\0>\0", 12));
    // Inserts code unit 0xD800 (bytes 00 D8) right after "Title>", a high surrogate with no low
    // surrogate after it.
    loneSurrogate.insert(title + 12, std::string("\x00\xD8", 2));
    return {
        {"every value with characters beyond the code page, UTF-8", everywhere, Expect::Loads},
        {"every value with characters beyond the code page, UTF-16", utf16, Expect::Loads},
        {"a lone surrogate in a UTF-16 title", loneSurrogate, Expect::Loads},
        {"element names beyond the code page",
         Replaced(Replaced(DemoDescription(), "Model_Info", "Mod\xC3\xA8le_Info"), "<Title>", "<Title \xE5\x90\x8D=\"\xE5\x80\xBC\">"),
         Expect::Loads},
        {"control characters in values",
         Replaced(DemoDescription(), "Vellix LX-2100 Series", "Vellix\x01\x02\x1B\x7F LX\r\n\t-2100"), Expect::Loads},
        {"a zero byte in a value", Replaced(DemoDescription(), "Vellix LX-2100 Series", std::string("Vellix\0LX", 9)),
         Expect::Fails},
        {"8-bit values in the Latin-1 range read as the ANSI code page",
         Replaced(DemoDescription(), "Vellix MF-3300 Series", "Vellix \xC3\xA9\xC3\xBF\xC2\xA0 MF"), Expect::Loads},
    };
}

std::vector<BadDescription> EntityTricks()
{
    // Entity lol is "lol"; each lolN below is ten references to the one before, so lol1 expands to
    // 10 copies, lol2 to 100, and lol9 to 10^9 copies of "lol".
    std::string laughs = "<!DOCTYPE SERTUP_INFO [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        std::string previous = i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"" + Repeat(previous, 10) + "\">";
    }
    laughs += "]>\n";
    // Swaps the demo's title text for the given value; the escaped ampersand matches the raw file
    // bytes.
    auto titled = [](const std::string& title) {
        return Replaced(DemoDescription(), "Vellix Print &amp; Scan Suite", title);
    };
    return {
        {"billion laughs", laughs + Replaced(DemoBody(), "Vellix Print &amp; Scan Suite", "&lol9;"), Expect::Loads},
        {"external entity",
         "<!DOCTYPE SERTUP_INFO [<!ENTITY ext SYSTEM \"file:///C:/windows/win.ini\">]>\n" +
             Replaced(DemoBody(), "Vellix Print &amp; Scan Suite", "&ext;"),
         Expect::Loads},
        {"parameter entities and conditional sections",
         "<!DOCTYPE SERTUP_INFO [<!ENTITY % p \"<!ENTITY q 'x'>\"> %p; <![IGNORE[ <![INCLUDE[ ]]> ]]> "
         "<!ELEMENT a (b|c)*> <!ATTLIST a id CDATA \"&#62;\">]>\n" + DemoBody(),
         Expect::Loads},
        {"nested declaration groups", "<!DOCTYPE SERTUP_INFO [" + Repeat("<!ELEMENT ", 50000) + Repeat(">", 50000) + "]>" + DemoBody(),
         Expect::Loads},
        {"nested ignored sections", "<!DOCTYPE SERTUP_INFO [" + Repeat("<![IGNORE[", 50000) + Repeat("]]>", 50000) + "]>" + DemoBody(),
         Expect::Loads},
        {"character zero", titled("Vellix&#0;Suite&#x0;"), Expect::Loads},
        {"characters beyond Unicode", titled("A&#x110000;B&#xFFFFFFFF;C&#99999999999999999999;D"), Expect::Loads},
        {"surrogate code points", titled("A&#xD800;B&#xDFFF;C"), Expect::Loads},
        {"references without digits or end", titled("&#;&#x;&#-1;&amp&#x41&#65 &lt"), Expect::Loads},
        {"unknown entities", titled("&nope;&SERTUP_INFO;&;&&&"), Expect::Loads},
        {"overlong entity name", titled("&" + PatternText(100000) + ";"), Expect::Loads},
        {"100000 escapes in a value", titled(Repeat("&amp;&lt;&#x41;", 100000)), Expect::Loads},
        {"escaped markup", titled("&lt;/Title&gt;&lt;/PRODUCT&gt;&lt;![CDATA["), Expect::Loads},
        {"references in attribute values",
         Replaced(DemoDescription(), "Model=\"Vellix MF-3300 Series\"", "Model=\"Vellix&#10;MF&#0;&#x110000;&nope;&#9;\""),
         Expect::Loads},
        {"CDATA split and nested", titled("<![CDATA[a]]]]><![CDATA[>b<![CDATA[c]]>"), Expect::Loads},
        {"CDATA never closed", titled("<![CDATA[Vellix"), Expect::Fails},
        {"document type never closed", "<!DOCTYPE SERTUP_INFO [<!ENTITY a \"b\">" + DemoBody(), Expect::Fails},
    };
}

std::vector<BadDescription> AttributeFloods()
{
    // Built in one loop of 10000: distinct names, one repeated name, and 500 attributes all
    // holding the same value.
    std::string distinct, sameName, sameValue, longValues;
    for (size_t i = 0; i < 10000; ++i) {
        std::string n = std::to_string(i);
        distinct += " a" + n + "=\"v" + n + "\"";
        sameName += " type=\"t" + n + "\"";
        if (i < 500)
            sameValue += " d" + n + "=\"SUITE\"";
    }
    // 100 attributes of 100000 characters each, so every start tag they are added to grows by
    // about 10 MB.
    std::string longValue = PatternText(100000);
    for (size_t i = 0; i < 100; ++i)
        longValues += " l" + std::to_string(i) + "=\"" + longValue + "\"";
    std::string demo = DemoDescription();
    return {
        {"10000 attributes before the one read",
         Replaced(demo, "<Model_Info type=\"MFP\">", "<Model_Info" + distinct + " type=\"MFP\">"), Expect::Loads},
        {"10000 attributes of one name", Replaced(demo, "<Model_Info type=\"MFP\">", "<Model_Info" + sameName + ">"),
         Expect::Loads},
        {"500 attributes of one value on a file",
         Replaced(demo, "<sourcefile Dst=\"SUITE\">x64\\VxScanTool.exe", "<sourcefile" + sameValue + ">x64\\VxScanTool.exe"),
         Expect::Loads},
        {"100 attributes of 100000 characters on every lookup element",
         Replaced(Replaced(Replaced(demo, "<FaxModel ", "<FaxModel" + longValues + " "), "<Flag ", "<Flag" + longValues + " "),
                  "<source_dll ", "<source_dll" + longValues + " "),
         Expect::Loads},
        {"10000 attributes on the root", Replaced(demo, "<SERTUP_INFO>", "<SERTUP_INFO" + distinct + ">"), Expect::Loads},
        {"attribute without a value", Replaced(demo, "<Flag ID=", "<Flag checked ID="), Expect::Fails},
        {"attribute value without quotes", Replaced(demo, "ID=\"DIFX\"", "ID=DIFX"), Expect::Fails},
        {"attribute value never closed", Replaced(demo, "ID=\"DIFX\"", "ID=\"DIFX"), Expect::Fails},
    };
}

std::vector<BadDescription> MalformedSamples()
{
    const std::string& demo = DemoDescription();
    // Every case here is marked to fail, and some repeat entries of the lists above.
    return {
        {"cut in the middle", Truncated(demo.size() / 2), Expect::Fails},
        {"cut inside the last end tag", Truncated(demo.rfind("</SERTUP_INFO>") + 5), Expect::Fails},
        {"end tag of another element", Replaced(demo, "</MODEL>", "</MODELS>"), Expect::Fails},
        {"CDATA never closed", Replaced(demo, "<Title>", "<Title><![CDATA["), Expect::Fails},
        {"comment never closed", Replaced(demo, "<MODEL>", "<MODEL><!-- "), Expect::Fails},
        {"attribute value without quotes", Replaced(demo, "ID=\"DIFX\"", "ID=DIFX"), Expect::Fails},
        {"100000 levels never closed", WithAfterModels(Repeat("<n>", 100000)), Expect::Fails},
        {"a zero byte in a value", Replaced(demo, "Vellix LX-2100 Series", std::string("Vellix\0LX", 9)), Expect::Fails},
        {"only a declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", Expect::Fails},
    };
}

// The sequence depends only on state_, so a mutator started from the same state gives the same
// descriptions.
uint32_t DescriptionMutator::Random(uint32_t bound)
{
    // splitmix64: small, fast and the same on every platform.
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // A bound of 0 returns 0 and still advances the state; otherwise the result is in [0, bound).
    return bound == 0 ? 0 : static_cast<uint32_t>(z % bound);
}

void DescriptionMutator::MutateOnce(std::string& bytes)
{
    uint32_t size = static_cast<uint32_t>(bytes.size());
    // `at` can equal `size`, so insertions may land at the very end, while the in-place edits
    // below check `at < size`.
    uint32_t at = Random(size + 1);
    // Byte-level changes mostly break the markup; the changes to values, lines and attributes
    // mostly keep it whole, so that about two cases in five load and reach the queries.
    switch (Random(14)) {
    case 0:  // one byte replaced
        if (at < size)
            bytes[at] = static_cast<char>(Random(256));
        break;
    case 1:  // one bit flipped
        if (at < size)
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << Random(8)));
        break;
    case 2:  // a span removed
        // erase clamps the count at the end, and at == size removes nothing.
        bytes.erase(at, 1 + Random(64));
        break;
    case 3: {  // a span copied somewhere else
        // On empty input Random(0) gives 0 and substr returns an empty span, so nothing is
        // inserted.
        std::string span = bytes.substr(Random(size), 1 + Random(512));
        bytes.insert(Random(size + 1), span);
        break;
    }
    case 4: {  // a markup fragment dropped in
        std::string token = kTokens[Random(sizeof(kTokens) / sizeof(kTokens[0]))];
        if (token.empty())
            token.push_back('\0');
        bytes.insert(at, token);
        break;
    }
    case 5:  // cut short
        // Only one time in four is the text truncated at `at`, so this case cuts the file in 1 of
        // 56 mutations.
        if (Random(4) == 0)
            bytes.resize(at);
        break;
    case 6:
    case 7: {  // a value stretched, up to well past every buffer
        size_t tagEnd = bytes.find('>', at);
        if (tagEnd != std::string::npos)
            bytes.insert(tagEnd + 1, PatternText(1 + Random(Random(2) ? 1100 : 6000)));
        break;
    }
    case 8: {  // an element's name changed to another of the description
        size_t open = bytes.find('<', at);
        if (open != std::string::npos) {
            // Skips the '/' of an end tag, so start and end tags are renamed on their own and
            // usually stop matching.
            size_t nameStart = open + 1 + (open + 1 < bytes.size() && bytes[open + 1] == '/');
            // A name ends at a space, a '/' or a '>'; with none left, nothing changes.
            size_t nameEnd = bytes.find_first_of(" />", nameStart);
            if (nameEnd != std::string::npos)
                bytes.replace(nameStart, nameEnd - nameStart, kNames[Random(sizeof(kNames) / sizeof(kNames[0]))]);
        }
        break;
    }
    case 9:
    case 10: {  // a line repeated
        // Finds the start of the line holding `at`: the byte after the previous newline, or 0 when
        // there is none.
        size_t lineStart = bytes.rfind('\n', at == 0 ? 0 : at - 1);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        size_t lineEnd = bytes.find('\n', lineStart);
        // Mostly a line that holds a whole element, so that the file stays well formed.
        size_t endTag = bytes.find("</", lineStart);
        // Lines with an end tag are always copied, and others only one time in four; a final line
        // without a newline is never copied.
        if (lineEnd != std::string::npos && (endTag < lineEnd || Random(4) == 0)) {
            std::string line = bytes.substr(lineStart, lineEnd + 1 - lineStart);
            // Three times in four 1–8 copies, otherwise up to 300, all put before the line, so it
            // then appears at least twice.
            bytes.insert(lineStart, Repeat(line, 1 + Random(Random(4) ? 8 : 300)));
        }
        break;
    }
    default: {  // an attribute added to an element
        // The next start tag (not an end tag, comment or declaration).
        size_t open = bytes.find('<', at);
        // Skips '<' not followed by a letter, so end tags, comments and declarations are passed
        // over.
        while (open != std::string::npos && open + 1 < bytes.size() && !isalpha(static_cast<unsigned char>(bytes[open + 1])))
            open = bytes.find('<', open + 1);
        if (open != std::string::npos) {
            size_t nameEnd = bytes.find_first_of(" />", open + 1);
            const char* attributes[] = {" ID=\"NT6_X64\"", " Model=\"Vellix MF-3300 Series\"", " Dst=\"SUITE\"",
                                        " Kind=\"FAX\"", " ID=\"DIFX\"", " type=\"\"", " ID=\"TW64\""};
            if (nameEnd != std::string::npos)
                bytes.insert(nameEnd, attributes[Random(sizeof(attributes) / sizeof(attributes[0]))]);
        }
        break;
    }
    }
}

std::string DescriptionMutator::Next()
{
    // Each call starts from a fresh copy of the demo, so mutations never build up across calls.
    std::string bytes = DemoDescription();
    // One to four mutations, each applied to the result of the previous one.
    uint32_t changes = 1 + Random(4);
    for (uint32_t i = 0; i < changes; ++i)
        MutateOnce(bytes);
    return bytes;
}
