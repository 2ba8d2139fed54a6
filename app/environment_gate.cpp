#include "environment_gate.h"

#include "app/environment_probe.h"
#include "app/localized_text.h"

#include <cstdlib>
#include <cwchar>

namespace {

constexpr UINT kRightToLeftStyle = MB_RIGHT | MB_RTLREADING;

// The token's group list, or null (the caller frees it).
TOKEN_GROUPS* ReadTokenGroups()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;

    TOKEN_GROUPS* groups = nullptr;
    DWORD size = 0;
    // Asked without a buffer, the call fails and tells the size it needs.
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    if (size != 0) {
        groups = static_cast<TOKEN_GROUPS*>(calloc(1, static_cast<size_t>(size) + 2));
        if (groups && !GetTokenInformation(token, TokenGroups, groups, size, &size)) {
            free(groups);
            groups = nullptr;
        }
    }
    CloseHandle(token);
    return groups;
}

}  // namespace

bool IsUserAdministrator()
{
    TOKEN_GROUPS* groups = ReadTokenGroups();
    if (!groups)
        return false;

    bool member = false;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                 0, &administrators)) {
        // Attributes are not looked at: a deny-only group still shows who the user is.
        for (DWORD i = 0; i < groups->GroupCount && !member; ++i)
            member = EqualSid(administrators, groups->Groups[i].Sid) != FALSE;
        FreeSid(administrators);
    }
    free(groups);
    return member;
}

bool IsElevatedAdministrator()
{
    // The token's own word first, where Windows gives it (Vista and later): a filtered token
    // is not elevated.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    bool filtered =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) && !elevation.TokenIsElevated;
    CloseHandle(token);
    if (filtered)
        return false;
    // Then the group as an access check sees it: enabled, and not for deny only. (This is what
    // CheckTokenMembership answers on Windows; Wine's answers "not a member" for the
    // Administrators group of an administrator's full token, so the attributes are read here.)
    TOKEN_GROUPS* groups = ReadTokenGroups();
    if (!groups)
        return false;
    bool inEffect = false;
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD sidSize = sizeof(administrators);
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize)) {
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            if (!EqualSid(administrators, groups->Groups[i].Sid))
                continue;
            const DWORD attributes = groups->Groups[i].Attributes;
            inEffect = (attributes & SE_GROUP_ENABLED) != 0 && (attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
            break;
        }
    }
    free(groups);
    return inEffect;
}

EnvironmentRefusal CheckElevatedEnvironmentQuietly()
{
    EnvironmentRefusal refusal = CheckEnvironmentQuietly();
    if (refusal == EnvironmentRefusal::kNone && !IsElevatedAdministrator())
        refusal = EnvironmentRefusal::kNotElevated;
    return refusal;
}

EnvironmentRefusal CheckEnvironmentQuietly()
{
    EnvironmentRefusal refusal = EnvironmentRefusal::kNotAdministrator;
    if (IsUserAdministrator()) {
        WindowsVersionReading version;
        // A failed reading leaves the platform 0, which refuses: the safe side.
        ReadWindowsVersion(version);
        refusal = version.platform == VER_PLATFORM_WIN32_NT ? EnvironmentRefusal::kNone
                                                            : EnvironmentRefusal::kPlatformNotSupported;
    }
    return refusal;
}

bool CheckEnvironment(HWND owner, const wchar_t* languageName)
{
    wchar_t title[256] = {};
    wchar_t message[256] = {};
    EnvironmentRefusal refusal = CheckEnvironmentQuietly();
    if (refusal != EnvironmentRefusal::kNone)
        LoadLocalizedText(kStringMessageCaption, title);
    if (refusal == EnvironmentRefusal::kPlatformNotSupported) {
        LoadLocalizedText(kStringPlatformNotSupported, message);
        MessageBoxW(owner, message, title, MB_OK);
    } else if (refusal == EnvironmentRefusal::kNotAdministrator) {
        LoadLocalizedText(kStringNoAdministratorRights, message);
        UINT style = MB_OK;
        if (languageName && wcscmp(languageName, L"Arabic") == 0)
            style |= kRightToLeftStyle;
        MessageBoxW(owner, message, title, style);
    }
    return refusal == EnvironmentRefusal::kNone;
}
