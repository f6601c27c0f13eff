#pragma once

#include <vector>

class CVodirEventSource;

// Plays recordings back; keeps the process-wide list of live event sources, by which replayed events find
// their source.
class CVodirRecorderDispatcher
{
  public:
    static void AddEventSource(CVodirEventSource* source);
    static void RemoveEventSource(CVodirEventSource* source);
    // A copy of the live sources in registration order.
    static std::vector<CVodirEventSource*> GetSourceList();
};
