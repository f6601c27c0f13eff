#pragma once

// Producers of run-time statistics lines. Every live sender is listed in ascending priority (equal priorities in
// order of construction) in one process-wide list.

#include <vector>

namespace YOK
{

class StatsSender
{
  public:
    explicit StatsSender(int priority);
    virtual ~StatsSender();
    StatsSender(const StatsSender&) = delete;
    StatsSender& operator=(const StatsSender&) = delete;

    virtual void OnNextFrame() {}
    virtual void OnGetStatistics(float time, int x, int y, char* buffer, unsigned long size) = 0;
    virtual bool IsSortable() const { return false; }
    virtual const char* GetSortKey() const { return ""; }

    // The live senders in display order.
    static std::vector<StatsSender*> GetSenders();
};

} // namespace YOK
