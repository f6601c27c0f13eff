/*
 * Maps HMODULE values to module objects and back, using two hash maps kept in step under one mutex
 * so each direction costs a single lookup. Entries are added in pairs and removed in pairs.
 * Removal finds the handle through the object, and null inputs answer null without taking the
 * lock.
 */
#include "Modules/CHModule.h"

#include <mutex>
#include <unordered_map>

namespace
{
struct ModuleAssociations
{
    std::mutex lock;
    std::unordered_map<HMODULE, CHModule*> modules;
    std::unordered_map<CHModule*, HMODULE> handles;
};

ModuleAssociations& GetAssociations()
{
    // Never freed, so the maps stay usable during static destruction at exit.
    static ModuleAssociations* const associations = new ModuleAssociations;
    return *associations;
}
} // namespace

void Brixwin::AssociateHMODULEAndCHModule(HMODULE module, CHModule* object)
{
    ModuleAssociations& table = GetAssociations();
    std::lock_guard lock(table.lock);
    // emplace leaves an existing entry in place, so a repeated key keeps its first partner.
    table.modules.emplace(module, object);
    table.handles.emplace(object, module);
}

void Brixwin::DisassociateHMODULEAndCHModule(CHModule* object)
{
    ModuleAssociations& table = GetAssociations();
    std::lock_guard lock(table.lock);
    auto found = table.handles.find(object);
    if (found == table.handles.end())
        return;
    // The handle comes from the reverse map; an object that was never associated returns early at
    // the check above.
    table.modules.erase(found->second);
    table.handles.erase(found);
}

CHModule* Brixwin::HMODULEToCHModulePtr(HMODULE module)
{
    if (module == nullptr)
        return nullptr;
    ModuleAssociations& table = GetAssociations();
    std::lock_guard lock(table.lock);
    auto found = table.modules.find(module);
    return found != table.modules.end() ? found->second : nullptr;
}

HMODULE Brixwin::CHModulePtrToHMODULE(CHModule* object)
{
    if (object == nullptr)
        return nullptr;
    ModuleAssociations& table = GetAssociations();
    std::lock_guard lock(table.lock);
    auto found = table.handles.find(object);
    return found != table.handles.end() ? found->second : nullptr;
}
