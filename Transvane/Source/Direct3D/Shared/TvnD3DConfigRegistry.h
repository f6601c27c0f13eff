#pragma once

#include "Core/K3DConfigRegistry.h"

// The translation library's configuration key, HKEY_CURRENT_USER "Software\Transvane\Direct3D\Config", read
// through the emulated registry.
class TvnD3DConfigRegistry : public K3DConfigRegistry
{
  public:
    bool HasValue(const NString& name) const override;
    int32_t GetInt32(const NString& name) const override;
    NString GetString(const NString& name) const override;

    // Absent values read as false.
    static bool GetBoolean(const NString& name);
    static bool Has(const NString& name);
    static int32_t GetInteger(const NString& name);
    static void SetBoolean(const NString& name, bool value);
};
