#pragma once

#include "WebView/JSPropertyTypes.h"

#include "NString.h"

#include <cstdint>
#include <functional>
#include <map>

namespace JSInterface
{
class PropertyHandler;

// Property names with their type patterns, the handlers serving them and the script functions the page
// registered for them. Names are exact and case-sensitive; a name "A-x" is served by the handler of "A".
class PropertyRegistry
{
  public:
    using Visitor = std::function<void(PropertyRegistry& registry, const NString& name)>;

    PropertyRegistry() = default;
    virtual ~PropertyRegistry() = default;
    PropertyRegistry(const PropertyRegistry&) = delete;
    PropertyRegistry& operator=(const PropertyRegistry&) = delete;

    // Never replaces an existing handler; nothing is stored when the type conflicts or is the wildcard.
    void RegisterHandlerForProperty(const NString& name, const NString& type, PropertyHandler* handler);
    bool RegisterPropertyType(const NString& name, const NString& type);
    bool RequestPropertyType(const NString& name, NString& type) const;
    // The handler of the name's prefix when `type` is its type; the wildcard takes (and writes back) the
    // registered type.
    PropertyHandler* RequestHandlerForProperty(const NString& name, NString& type) const;

    bool RegisterPropertyJSFunc(const NString& name, const NString& type, const NString& function);
    // Falls back to the prefix when the whole name has no matching type; `function` is always assigned.
    bool RequestPropertyJSFunc(const NString& name, NString& type, NString& function) const;
    bool RegisterPropertyUsage(const NString& name, uint32_t flags);
    bool RequestPropertyUsage(const NString& name, uint32_t& flags) const;

    // Forgets what the page registered; types of handler names stay.
    void ResetJSPropertyList();
    // Once per entry of each table.
    void ForEachProperty(const Visitor& visit);

  private:
    struct JSFunc
    {
        NString function;
        uint32_t usage = kFlagPropertyUsageNone;
    };

    static NString Prefix(const NString& name);

    std::map<NString, PropertyHandler*> mHandlers;
    std::map<NString, NString> mTypes;
    std::map<NString, JSFunc> mFunctions;
};
} // namespace JSInterface
