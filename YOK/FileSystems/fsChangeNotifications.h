#pragma once

// Change notification: watches host folders for files created, written or removed and hands the changed
// engine paths to registered monitors, at most once per s_uiReloadTime milliseconds. Runs on one thread (the
// game-state thread); monitors are called on it. A changed file that another writer still holds is retried
// on later passes.

#include "stlIString.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace YOK
{

struct NotificationInfo
{
    enum ChangeType : int32_t
    {
        Created = 0,
        Modified = 1,
        Deleted = 2,
    };
    std::string path;
    ChangeType type = Modified;
};

class IChangeNotificationsMonitor
{
  public:
    virtual void Change(const std::vector<NotificationInfo>& changes) = 0;

  protected:
    ~IChangeNotificationsMonitor() = default;
};

class CNotificator;
extern CNotificator* s_pNotificator;
// The least time in milliseconds between two passes ("const.FSChangeNotifyTimeMs", default 2000).
extern uint32_t s_uiReloadTime;

namespace FS
{
namespace ChangeNotifications
{

// folders maps a host folder to the engine folder it shows as; at most 64 are watched.
void Init(std::map<istring, istring>& folders, const std::vector<istring>& names);
// One pass when the interval has passed; nothing before Init or after Done.
void Process();
void Done();

// A monitor is registered once; the answer is its id (the existing one when registered already), -1 without
// a notificator.
int AddMonitor(IChangeNotificationsMonitor* monitor);
void RemoveMonitor(IChangeNotificationsMonitor* monitor);

// Queues one change as if the host had reported it (the emulation reports none).
void AddChange(const std::string& path, NotificationInfo::ChangeType type);
// The millisecond clock of the throttle; null restores the tick count.
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);

} // namespace ChangeNotifications
} // namespace FS

} // namespace YOK
