#pragma once

#include "NString.h"

#include <cstdint>
#include <string>

class CRegistryKey;
class K3DConfig;

// The values of the 3D layer's configuration key, HKEY_CURRENT_USER "Software\Transvane\Direct3D\Config".
// The Direct3D layers read it through the Win32 emulation; K3DConfigRegistryKey reads the framework's
// registry tree directly.
class K3DConfigRegistry
{
  public:
    static constexpr const char* kKeyPath = "Software\\Transvane\\Direct3D\\Config";

    virtual ~K3DConfigRegistry() = default;
    // Whether the key and the value exist.
    virtual bool HasValue(const NString& name) const = 0;
    // At most four bytes of the value's data as a signed integer; 0 when it cannot be read.
    virtual int32_t GetInt32(const NString& name) const = 0;
    // The value as text; empty when it has none.
    virtual NString GetString(const NString& name) const = 0;
};

// The configuration key of a framework registry tree, found below `root` (which stands for
// HKEY_CURRENT_USER); a missing key has no values.
class K3DConfigRegistryKey : public K3DConfigRegistry
{
  public:
    explicit K3DConfigRegistryKey(CRegistryKey* root);

    bool HasValue(const NString& name) const override;
    int32_t GetInt32(const NString& name) const override;
    NString GetString(const NString& name) const override;

  private:
    CRegistryKey* mKey;
};

// Reads registry overrides into the configuration it points to (run through K3DConfig::VisitOptions).
class SetK3DConfigFromRegistryVisitor
{
  public:
    SetK3DConfigFromRegistryVisitor(K3DConfig* config, const K3DConfigRegistry& registry)
        : mConfig(config), mRegistry(registry)
    {
    }

    K3DConfig* GetConfig() const { return mConfig; }

    // Each answers false, leaving `value` alone, when the registry has no such value.
    bool GetValueFromRegistry(const char* key, bool& value) const;
    bool GetValueFromRegistry(const char* key, unsigned& value) const;
    // Sign-extended from the 32-bit registry integer.
    bool GetValueFromRegistry(const char* key, unsigned long long& value) const;
    bool GetValueFromRegistry(const char* key, std::string& value) const;

  private:
    K3DConfig* mConfig;
    const K3DConfigRegistry& mRegistry;
};
