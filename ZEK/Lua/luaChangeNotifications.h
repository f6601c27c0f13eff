#pragma once

// Folder changes handed to the scripts: each batch becomes one call of the global named by
// g_pchLuaFSChangedFunc with an array of {filename = ..., change = ...} records.

#include "FileSystems/fsChangeNotifications.h"

#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// The script function that receives folder changes.
extern const char* g_pchLuaFSChangedFunc;

// Pushes the array of change records ("Created", "Modified", "Deleted", or "Unknown").
void LuaPushNotificationTable(lua_State* L, const std::vector<YOK::NotificationInfo>& changes);

// Delivers a batch on g_pLua, on the script thread with the script lock held. A failing handler is reported
// on the console and the batch is dropped; the stack is left as it was.
class CLuaChangeNotificationsMonitor : public YOK::IChangeNotificationsMonitor
{
  public:
    void Change(const std::vector<YOK::NotificationInfo>& changes) override;
};

} // namespace ZEK
