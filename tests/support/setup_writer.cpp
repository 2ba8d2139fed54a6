/*
 * Writes the setup description beside the test executable, reloads it, and escapes text for it.
 */
#include "setup_writer.h"

#include "platform_state.h"
#include "setup/setup_description.h"

bool LoadSetupDescriptionWith(const std::string& body)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SERTUP_INFO>\n" + body + "\n</SERTUP_INFO>\n";
    return WriteTextFile(ExecutableFolder() + kSetupFileName, xml) && LoadSetupDescription();
}

void UnloadSetupDescription()
{
    DeleteFileW((ExecutableFolder() + kSetupFileName).c_str());
    LoadSetupDescription();
}

std::string XmlEscaped(const std::wstring& text)
{
    std::string escaped;
    // Escaping follows the conversion to UTF-8; multibyte sequences pass through whole, because
    // none of their bytes is '&' or '<'.
    for (char c : Narrow(text)) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else
            escaped += c;
    }
    return escaped;
}
