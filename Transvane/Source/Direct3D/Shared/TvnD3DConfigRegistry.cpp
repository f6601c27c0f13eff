/*
 * Reads and writes the current user's configuration key through the registry accessors. The
 * overrides of the K3DConfigRegistry interface forward to the static accessors, so both paths see
 * the same values.
 */
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"

bool TvnD3DConfigRegistry::HasValue(const NString& name) const
{
    return Has(name);
}

int32_t TvnD3DConfigRegistry::GetInt32(const NString& name) const
{
    return GetInteger(name);
}

// Strings have no static accessor, so this reads the registry directly.
NString TvnD3DConfigRegistry::GetString(const NString& name) const
{
    return GetBrixRegistryString(kKeyPath, name, HKEY_CURRENT_USER);
}

bool TvnD3DConfigRegistry::GetBoolean(const NString& name)
{
    return GetBrixRegistryBoolean(kKeyPath, name, HKEY_CURRENT_USER);
}

bool TvnD3DConfigRegistry::Has(const NString& name)
{
    return Brixwin::HasBrixRegistryValue(kKeyPath, name, HKEY_CURRENT_USER);
}

int32_t TvnD3DConfigRegistry::GetInteger(const NString& name)
{
    return GetBrixRegistryInt32(kKeyPath, name, HKEY_CURRENT_USER);
}

// Writes to the current user's key, so later reads through any accessor here see the new value.
void TvnD3DConfigRegistry::SetBoolean(const NString& name, bool value)
{
    SetBrixRegistryBoolean(kKeyPath, name, value, HKEY_CURRENT_USER);
}
