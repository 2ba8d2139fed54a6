/*
 * Replaces the test executable's GetVersionExW import with PlayedVersion while a
 * PlayWindowsVersion lives. The version it reports is held in the file-scope g_played, which the
 * constructor, Play and the replacement share. The destructor puts g_played back to Windows 10
 * workstation.
 */
#include "played_windows.h"

namespace {

using VersionFunction = BOOL(WINAPI*)(LPOSVERSIONINFOW);
VersionFunction g_getVersion = nullptr;
PlayedWindows g_played = kWindows10Workstation;

BOOL WINAPI PlayedVersion(LPOSVERSIONINFOW info)
{
    // A null pointer, or a size that matches neither structure, goes to the real function
    // unchanged.
    if (info == nullptr ||
        (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)))
        return g_getVersion(info);
    DWORD size = info->dwOSVersionInfoSize;
    // Zeroing clears fields that are not set here, such as service pack data. The caller's size is
    // kept, and wProductType is written only into the extended form.
    ZeroMemory(info, size);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = g_played.major;
    info->dwMinorVersion = g_played.minor;
    info->dwBuildNumber = g_played.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    if (size == sizeof(OSVERSIONINFOEXW))
        reinterpret_cast<OSVERSIONINFOEXW*>(info)->wProductType = g_played.productType;
    return TRUE;
}

}  // namespace

PlayWindowsVersion::PlayWindowsVersion(PlayedWindows windows)
    : override_("kernel32.dll", "GetVersionExW", reinterpret_cast<const void*>(&PlayedVersion))
{
    g_getVersion = override_.original<VersionFunction>();
    g_played = windows;
}

PlayWindowsVersion::~PlayWindowsVersion()
{
    g_played = kWindows10Workstation;
}

void PlayWindowsVersion::Play(PlayedWindows windows)
{
    g_played = windows;
}
