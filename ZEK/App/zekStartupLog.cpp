/*
 * Writes the start-up report through one "Startup" log category, created on first use and shared
 * by both functions; every line they print begins "Startup: ".
 */
#include "zekStartupLog.h"

#include "crDebug.h"

namespace ZEK
{

namespace
{
YOK::Debug::Category& Startup()
{
    static YOK::Debug::Category category("Startup", YOK::Debug::Category::FlagLog);
    return category;
}
} // namespace

void LogStartupStage(const char* stage)
{
    // A null stage prints an empty stage name.
    Startup().Print("Startup: %s", stage != nullptr ? stage : "");
}

void LogUnsetLinks(const std::vector<std::string>& unset)
{
    for (const std::string& slot : unset)
        Startup().Print("Startup: unset link: %s", slot.c_str());
    Startup().Print("Startup: unset links: %d", int(unset.size()));
}

} // namespace ZEK
