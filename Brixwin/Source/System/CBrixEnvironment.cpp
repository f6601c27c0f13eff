/*
 * Keeps the process's environment variables in one table guarded by a mutex, each name holding a
 * value and the encoded forms already produced from it. InitEnvironment seeds APPDATA and
 * USERPROFILE; SetEnvironment replaces a variable whole, discarding its cached forms;
 * GetEnvironment hands out a pointer into a cached form, which stays valid until that name is set
 * again; GetValue copies the value out.
 */
#include "System/CBrixEnvironment.h"

#include "System/BrixLocations.h"

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{
struct Variable
{
    NString value;
    // The value in each encoding asked for so far; kept until the variable is set again.
    std::map<NStringEncoding, NData> encoded;
};

struct Environment
{
    std::mutex lock;
    std::unordered_map<NString, std::unique_ptr<Variable>> variables;
};

Environment& GetEnvironmentMap()
{
    static Environment* sEnvironment = new Environment; // lives to process exit
    return *sEnvironment;
}
} // namespace

int CBrixEnvironment::InitEnvironment()
{
    SetEnvironment("APPDATA", GetBrixLocationPath(kBrixLocationRoamingUserData));
    SetEnvironment("USERPROFILE", GetBrixLocationPath(kBrixLocationUserProfile));
    return 0;
}

int CBrixEnvironment::SetEnvironment(const NString& name, const NString& value)
{
    Environment& environment = GetEnvironmentMap();
    std::lock_guard lock(environment.lock);
    // A fresh Variable rather than an update in place, so no stale encoded form survives a new
    // value.
    auto variable = std::make_unique<Variable>();
    variable->value = value;
    environment.variables[name] = std::move(variable);
    return 0;
}

int CBrixEnvironment::GetEnvironment(const NString& name, const void** text, NStringEncoding encoding)
{
    Environment& environment = GetEnvironmentMap();
    std::lock_guard lock(environment.lock);
    auto found = environment.variables.find(name);
    if (found == environment.variables.end())
        return kErrNotFound;
    if (text != nullptr)
    {
        Variable& variable = *found->second;
        // A form is made once per encoding; std::map nodes do not move, so adding another encoding
        // leaves earlier pointers valid. With text null the call only checks that the name exists.
        auto encoded = variable.encoded.find(encoding);
        if (encoded == variable.encoded.end())
            encoded = variable.encoded.emplace(encoding, variable.value.GetData(encoding, true)).first;
        *text = encoded->second.GetData();
    }
    return 0;
}

bool CBrixEnvironment::GetValue(const NString& name, NString& value)
{
    Environment& environment = GetEnvironmentMap();
    std::lock_guard lock(environment.lock);
    auto found = environment.variables.find(name);
    if (found == environment.variables.end())
        return false;
    value = found->second->value;
    return true;
}
