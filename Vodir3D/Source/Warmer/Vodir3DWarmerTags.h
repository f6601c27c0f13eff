#pragma once

// Tags that objects in the warmer store are filed under.
inline constexpr char kK3DWarmerTagBuildDebug[] = "build:debug";
inline constexpr char kK3DWarmerTagBuildRelease[] = "build:release";
inline constexpr const char* kK3DWarmerTagBuildCurrent = kK3DWarmerTagBuildRelease;

inline constexpr char kK3DWarmerTagPlatformMac[] = "os:macos";
inline constexpr char kK3DWarmerTagPlatformiOS[] = "os:ios";
inline constexpr char kK3DWarmerTagPlatformtvOS[] = "os:tvos";
inline constexpr char kK3DWarmerTagPlatformLinux[] = "os:linux";
inline constexpr char kK3DWarmerTagPlatformAndroid[] = "os:android";
inline constexpr char kK3DWarmerTagPlatformSwitch[] = "os:switch";
inline constexpr char kK3DWarmerTagPlatformWindows[] = "os:windows";
inline constexpr const char* kK3DWarmerTagPlatformCurrent = kK3DWarmerTagPlatformiOS;

// Prefix of the application's own tags, and the format of a numbered level tag.
inline constexpr char kK3DWarmerTagApp[] = "app:";
inline constexpr char kK3DWarmerTagAppLevelN[] = "app:level%d";

// Property holding the level tags to preload first.
inline constexpr char kK3DWarmerPropertyLoadOrder[] = "LoadOrder";
