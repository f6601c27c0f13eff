#pragma once

// The engine's start-up report in the log file: one line "Startup: <stage>" per start-up stage reached and,
// once after the boot, one line "Startup: unset link: <Links.slot>" per link slot left unset followed by
// "Startup: unset links: <count>".

#include <string>
#include <vector>

namespace ZEK
{

void LogStartupStage(const char* stage);
void LogUnsetLinks(const std::vector<std::string>& unset);

} // namespace ZEK
