#pragma once

#include <windows.h>

#include "NFile.h"
#include "NMutex.h"
#include "NString.h"
#include "Registry/CRegistry.h"

namespace Brixwin
{
NMutex& GetGlobalRegistryMutex();
CRegistry& GetBrixGlobalRegistry();

// The key a handle and a sub-key path name, or null; the caller holds the registry lock. With `error`,
// an unknown or closed handle reports ERROR_INVALID_HANDLE and any other miss ERROR_CANTOPEN.
CRegistryKey* LocateBrixKey(HKEY key, const NString& path, LONG* error = nullptr);

// Handles handed out to callers: a key stays valid until it is closed as often as it was opened, deleted,
// or the registry is closed.
void RetainBrixKeyHandle(CRegistryKey* key);
LONG ReleaseBrixKeyHandle(HKEY key);
void ForgetBrixKeyHandles(const CRegistryKey* subtree);

NFile GetBrixRegistryLocation();
void CloseBrixRegistry();
NString GetBrixAppRegistryKey();
void SetBrixAppRegistryKey(const NString& path);
void NormaliseBrixRegistryPath(const NString& keyPath, const NString& valueName, NString& outKeyPath,
                               NString& outValueName);
bool HasBrixRegistryValue(const NString& keyPath, const NString& valueName, HKEY root);
LONG DeleteBrixRegistryValue(const NString& keyPath, const NString& valueName, HKEY root);
LONG DeleteBrixRegistryKey(const NString& keyPath, HKEY root);
void ActivateBrixRegistryKeyMappings(const NString& baseKey, const NString& target, HKEY root);
LONG RegQueryValueExAW(HKEY key, NString valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size,
                       bool wide);

// Whether a handle is one of the predefined roots, and the root key name it stands for.
bool IsBrixPredefinedKey(HKEY key);
NString GetBrixRootKeyName(HKEY key);
} // namespace Brixwin
