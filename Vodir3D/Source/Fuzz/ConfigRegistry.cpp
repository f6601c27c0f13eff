// Registry overrides read from fuzz bytes: every option value and presence comes from the input, and the
// numbers that size or count something must stay in their ranges.
#include "Core/K3DConfig.h"
#include "Core/K3DConfigRegistry.h"
#include "NLog.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace
{
// The registry reports only the names the input marked present. Absent names read as 0, and any
// present name reads as the string "x" when asked for a string.
class FuzzRegistry : public K3DConfigRegistry
{
  public:
    std::map<std::string, int32_t> values;

    bool HasValue(const NString& name) const override { return values.count(name.GetUTF8()) != 0; }
    int32_t GetInt32(const NString& name) const override
    {
        auto it = values.find(name.GetUTF8());
        return it != values.end() ? it->second : 0;
    }
    NString GetString(const NString& name) const override { return HasValue(name) ? NString("x") : NString(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool sQuiet = [] {
        NLog::SetHandler([](const NString&) {});
        return true;
    }();
    (void)sQuiet;
    FuzzRegistry registry;
    size_t at = 0;
    K3DConfig config;
    // The first byte chooses the API from its low five bits and the second the explicit front-end
    // flag, each only when the input is long enough.
    if (size > 0)
        config.SetOption<K3DConfig::Core::API>(Vodir3D::API(data[at++] & 31));
    if (size > 1)
        config.SetOption<K3DConfig::Core::ExplicitAPIFrontEnd>(data[at++] & 1);
    // Each option index consumes a 5-byte record: a presence bit in its first byte and a 32-bit
    // value copied in host byte order. The loop stops when fewer than 5 bytes remain, leaving
    // later options unset.
    for (unsigned index = 0; index < K3DConfig::kIndexCount && at + 5 <= size; ++index)
    {
        const char* key = K3DConfig::RegistryKey(index);
        const bool present = data[at] & 1;
        int32_t value;
        std::memcpy(&value, data + at + 1, 4);
        at += 5;
        if (key != nullptr && present)
            registry.values[key] = value;
    }
    // The registry values are copied into the config first and the defaults are filled in
    // afterwards, so the range check sees the result of both.
    SetK3DConfigFromRegistryVisitor visitor(&config, registry);
    config.VisitOptions(visitor);
    config.UpdateDefaultValues();
    for (unsigned index = 0; index < K3DConfig::kIndexCount; ++index)
    {
        const K3DConfig::OptionInfo* info = K3DConfig::GetOptionInfo(index);
        // Options with no maximum, options not present and indices below 24 are skipped. The API
        // option is further exempt from the range test below.
        if (info == nullptr || info->max == 0 || !config.IsPresent(index) || index < 24)
            continue;
        const uint64_t value = config.GetRaw(index);
        if (index != K3DConfig::Core::API::kIndex && (value < info->min || value > info->max))
            abort();
    }
    return 0;
}
