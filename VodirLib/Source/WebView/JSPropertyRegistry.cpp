/*
 * Keeps three maps keyed by name: handlers, type patterns, and script functions with their usage
 * flags. Handler lookups use the part of the name before its first dash, while function lookups
 * try the whole name first and then that prefix. Once a name has a type, registering it again
 * succeeds only with the same type, and this is what refuses conflicting registrations of handlers
 * and functions.
 */
#include "WebView/JSPropertyRegistry.h"

#include <vector>

namespace JSInterface
{
NString PropertyRegistry::Prefix(const NString& name)
{
    const std::string& text = name.GetStdString();
    // "Volume-left" gives "Volume"; a name with no dash is returned unchanged.
    const size_t dash = text.find('-');
    return dash == std::string::npos ? name : NString(text.substr(0, dash));
}

void PropertyRegistry::RegisterHandlerForProperty(const NString& name, const NString& type, PropertyHandler* handler)
{
    // The type is stored first, so a conflicting type stops here before any handler is considered.
    if (!RegisterPropertyType(name, type))
        return;
    NString resolved = type;
    // A handler already serving the prefix with this same type is kept, and the new one is
    // dropped.
    if (RequestHandlerForProperty(name, resolved) != nullptr)
        return;
    mHandlers.emplace(name, handler);
}

bool PropertyRegistry::RegisterPropertyType(const NString& name, const NString& type)
{
    // The wildcard can never be stored as a type, so it stays usable as a lookup key.
    if (type == kTypePatternAny)
        return false;
    const auto found = mTypes.find(name);
    if (found != mTypes.end())
        return found->second == type;
    mTypes.emplace(name, type);
    return true;
}

bool PropertyRegistry::RequestPropertyType(const NString& name, NString& type) const
{
    const auto found = mTypes.find(name);
    if (found == mTypes.end())
        return false;
    type = found->second;
    return true;
}

PropertyHandler* PropertyRegistry::RequestHandlerForProperty(const NString& name, NString& type) const
{
    if (name.IsEmpty())
        return nullptr;
    const NString prefix = Prefix(name);
    const auto handler = mHandlers.find(prefix);
    const auto registered = mTypes.find(prefix);
    if (handler == mHandlers.end() || registered == mTypes.end() || handler->second == nullptr)
        return nullptr;
    // For the wildcard the registered type is written back to the caller, together with the
    // handler.
    if (type == kTypePatternAny)
    {
        type = registered->second;
        return handler->second;
    }
    return type == registered->second ? handler->second : nullptr;
}

bool PropertyRegistry::RegisterPropertyJSFunc(const NString& name, const NString& type, const NString& function)
{
    // Resolves a wildcard to the type of the handler serving the name's prefix. For example, if
    // "Volume" is served with "float", a page registering "Volume-left" with "..." stores "float".
    // With no handler the wildcard stays as it is, and RegisterPropertyType then refuses it.
    NString resolved = type;
    (void)RequestHandlerForProperty(name, resolved);
    if (!RegisterPropertyType(name, resolved))
        return false;
    NString existing;
    // Registering the same function again succeeds; registering a different function under the
    // same name fails.
    if (RequestPropertyJSFunc(name, resolved, existing))
        return existing == function;
    // A newly registered function starts with no usage flags.
    mFunctions[name] = JSFunc{function, kFlagPropertyUsageNone};
    return true;
}

bool PropertyRegistry::RequestPropertyJSFunc(const NString& name, NString& type, NString& function) const
{
    function = NString();
    const auto registered = mTypes.find(name);
    if (registered != mTypes.end() && (type == kTypePatternAny || type == registered->second))
    {
        type = registered->second;
        const auto found = mFunctions.find(name);
        if (found == mFunctions.end())
            return false;
        function = found->second.function;
        return true;
    }
    // At most one step of fallback: the prefix has no dash, so its own prefix equals itself and
    // the recursion stops.
    const NString prefix = Prefix(name);
    if (prefix == name)
        return false;
    return RequestPropertyJSFunc(prefix, type, function);
}

bool PropertyRegistry::RegisterPropertyUsage(const NString& name, uint32_t flags)
{
    const auto found = mFunctions.find(name);
    if (found == mFunctions.end())
        return false;
    // Flags accumulate by OR, so marking a property as read and then as written leaves both bits
    // set.
    found->second.usage |= flags;
    return true;
}

bool PropertyRegistry::RequestPropertyUsage(const NString& name, uint32_t& flags) const
{
    const auto found = mFunctions.find(name);
    if (found == mFunctions.end())
        return false;
    flags = found->second.usage;
    return true;
}

void PropertyRegistry::ResetJSPropertyList()
{
    // All functions go, and a type stays only when a handler is registered under exactly that
    // name.
    mFunctions.clear();
    for (auto entry = mTypes.begin(); entry != mTypes.end();)
    {
        if (mHandlers.find(entry->first) == mHandlers.end())
            entry = mTypes.erase(entry);
        else
            ++entry;
    }
}

void PropertyRegistry::ForEachProperty(const Visitor& visit)
{
    // Names are collected first, so the visitor may change the maps without breaking iteration. A
    // name present in several maps is visited once per map.
    std::vector<NString> names;
    for (const auto& entry : mHandlers)
        names.push_back(entry.first);
    for (const auto& entry : mTypes)
        names.push_back(entry.first);
    for (const auto& entry : mFunctions)
        names.push_back(entry.first);
    for (const NString& name : names)
        visit(*this, name);
}
} // namespace JSInterface
