/*
 * Registers the help page handlers and converts the registry's record of page property use into
 * two dictionaries, then back again. GetPropertyState records, per property, whether the page read
 * it and what it wrote (static part), plus each read property's current value (dynamic part).
 * ApplyStaticPropertyState replays a static part into a freshly reset registry; ResetState must
 * run after such a replay.
 */
#include "User Interface/HelpOverlayUI/HelpOverlayPropertyManager.h"

#include "User Interface/GenericMainHandler.h"
#include "User Interface/LocalisationHandler.h"
#include "User Interface/RegistryHandler.h"
#include "User Interface/VariableStyleHandler.h"

// Each handler is added only when none of its type is present, so a second Initialise keeps one
// handler per type; all are in place before PropertyManager::Initialise runs.
void HelpOverlayPropertyManager::Initialise()
{
    if (GetHandler<LocalisationHandler>() == nullptr)
        AddHandler(std::make_unique<LocalisationHandler>());
    if (GetHandler<RegistryHandler>() == nullptr)
        AddHandler(std::make_unique<RegistryHandler>());
    if (GetHandler<GenericMainHandler>() == nullptr)
        AddHandler(std::make_unique<GenericMainHandler>([this] { OnLoadComplete(); }));
    if (GetHandler<VariableStyleHandler>() == nullptr)
        AddHandler(std::make_unique<VariableStyleHandler>());
    PropertyManager::Initialise();
}

void HelpOverlayPropertyManager::GetPropertyState(NDictionary& staticState, NDictionary& dynamicState)
{
    GetRegistry().ForEachProperty(
        [&](JSInterface::PropertyRegistry& registry, const NString& name)
        {
            NString type = JSInterface::kTypePatternAny;
            JSInterface::PropertyHandler* handler = registry.RequestHandlerForProperty(name, type);
            uint32_t usage = 0;
            // A property with no handler, or one for which the registry reports no usage, leaves
            // no trace in either dictionary.
            if (handler == nullptr || !registry.RequestPropertyUsage(name, usage))
                return;
            // The registry lists a name once per table; the first visit records it.
            if (staticState.HasKey(name) || dynamicState.HasKey(name))
                return;
            NDictionary entry;
            // Example: a page that only read "localise-X" puts the handler's current array in
            // dynamicState["localise-X"] and {"get": true} in staticState["localise-X"]; the read
            // value itself stays out of the static part.
            if ((usage & JSInterface::kFlagPropertyUsageRead) != 0)
            {
                dynamicState.SetValue(name, handler->GetValue(name));
                entry.SetValue("get", true);
            }
            if ((usage & JSInterface::kFlagPropertyUsageWritten) != 0 && !type.IsEmpty())
                entry.SetValue("set", handler->GetValue(name));
            if (!entry.IsEmpty())
                staticState.SetValue(name, entry);
        });
}

void HelpOverlayPropertyManager::ApplyStaticPropertyState(const NDictionary& staticState)
{
    // Clearing first means the registry afterwards holds only the replayed names.
    ResetState();
    JSInterface::PropertyRegistry& registry = GetRegistry();
    for (const auto& [name, value] : staticState)
    {
        const NDictionary* object = value.GetValue<NDictionary>();
        const NDictionary record = object != nullptr ? *object : NDictionary();
        NString type = JSInterface::kTypePatternAny;
        JSInterface::PropertyHandler* handler = registry.RequestHandlerForProperty(name, type);
        if (handler == nullptr)
            continue;
        // Each replayed name gets kReplayFunction as its page function until ResetState clears the
        // property list again.
        registry.RegisterPropertyJSFunc(name, JSInterface::kTypePatternAny, kReplayFunction);
        if (record.HasKey("get"))
            registry.RegisterPropertyUsage(name, JSInterface::kFlagPropertyUsageRead);
        if (record.HasKey("set"))
        {
            registry.RegisterPropertyUsage(name, JSInterface::kFlagPropertyUsageWritten);
            const NVariant set = record.GetValue("set");
            const NArray* array = set.GetValue<NArray>();
            // Replaying a "set" hands the recorded array (empty if it is not an array) to the
            // handler's SetValue, so the handler acts on it as it would on a page write.
            handler->SetValue(name, array != nullptr ? *array : NArray());
        }
    }
}

void HelpOverlayPropertyManager::ResetState()
{
    if (VariableStyleHandler* style = GetHandler<VariableStyleHandler>())
        style->ResetStyleVariableUsage();
    if (GenericMainHandler* main = GetHandler<GenericMainHandler>())
        main->ResetPushInterface();
    GetRegistry().ResetJSPropertyList();
}
