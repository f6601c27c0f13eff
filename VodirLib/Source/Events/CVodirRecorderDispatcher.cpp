#include "Events/CVodirRecorderDispatcher.h"

#include <algorithm>
#include <mutex>

namespace
{
struct SourceList
{
    std::recursive_mutex lock;
    std::vector<CVodirEventSource*> sources;
};

// Made on first use: sources may be built during static initialisation.
SourceList& GetSources()
{
    static SourceList* list = new SourceList;
    return *list;
}
} // namespace

void CVodirRecorderDispatcher::AddEventSource(CVodirEventSource* source)
{
    SourceList& list = GetSources();
    const std::lock_guard<std::recursive_mutex> hold(list.lock);
    list.sources.push_back(source);
}

void CVodirRecorderDispatcher::RemoveEventSource(CVodirEventSource* source)
{
    SourceList& list = GetSources();
    const std::lock_guard<std::recursive_mutex> hold(list.lock);
    list.sources.erase(std::remove(list.sources.begin(), list.sources.end(), source), list.sources.end());
}

std::vector<CVodirEventSource*> CVodirRecorderDispatcher::GetSourceList()
{
    SourceList& list = GetSources();
    const std::lock_guard<std::recursive_mutex> hold(list.lock);
    return list.sources;
}
