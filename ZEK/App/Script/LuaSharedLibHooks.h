#pragma once

// What the shared script library asks of the port: the saved display options and the antialiasing words.

#include <string>

namespace ZEK
{

struct DisplaySettings
{
    int width = 0;
    int height = 0;
    int antialiasing = 0;
};

struct SharedLibHooks
{
    bool (*loadDisplay)(DisplaySettings& settings) = nullptr;
    bool (*saveDisplay)(const DisplaySettings& settings) = nullptr;
    std::string (*aaToText)(int level) = nullptr;
    int (*textToAA)(const char* text) = nullptr;
};

// Installed by the port at start-up; unset hooks answer with zero settings.
void SetSharedLibHooks(const SharedLibHooks& hooks);
const SharedLibHooks& GetSharedLibHooks();

} // namespace ZEK
