#pragma once

#include "WebView/JSPropertyManager.h"

#include <map>
#include <vector>

// A property handler serving "List" (array<string>), "Count" (int) and "Flag" (bool) from a table, and
// a manager owning it.
namespace WebViewTestSupport
{
class TableHandler : public JSInterface::PropertyHandler
{
  public:
    void Register(JSInterface::PropertyManager* manager) override
    {
        PropertyHandler::Register(manager);
        registered++;
        manager->GetRegistry().RegisterHandlerForProperty("List", JSInterface::kListPropertyType, this);
        manager->GetRegistry().RegisterHandlerForProperty("Count", JSInterface::kIntPropertyType, this);
        manager->GetRegistry().RegisterHandlerForProperty("Flag", JSInterface::kBoolPropertyType, this);
    }
    void LoadSettings() override { loaded++; }
    void SaveSettings() override {}
    NArray GetValue(NString name) override
    {
        gets.push_back(name);
        const auto found = values.find(name);
        if (found != values.end())
            return found->second;
        return name.StartsWith("List") ? NArray{NArray{NString("a"), NString("b")}} : NArray{int64_t(4)};
    }
    void SetValue(NString name, NArray value) override { sets.emplace_back(name, value); }

    int registered = 0;
    int loaded = 0;
    std::map<NString, NArray> values;
    std::vector<NString> gets;
    std::vector<std::pair<NString, NArray>> sets;
};

class TableManager : public JSInterface::PropertyManager
{
  public:
    TableManager() { handler = AddHandler(std::make_unique<TableHandler>()); }
    TableHandler* handler;
};
} // namespace WebViewTestSupport
