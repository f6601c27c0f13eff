#pragma once

// The port's script table "Vodir" and its globals: touch-interface answers, the keyboard, help overlay,
// number conversions scripts with 32-bit integers cannot do, graphics settings, the frame-rate limit and the
// script-file tracker that reports edited scripts.

#include "crDateTime.h"
#include "qvArchitectMode.h"

#include <string>
#include <vector>

extern "C"
{
#include "lua.h"
}

namespace YOK
{
struct NotificationInfo;
}

namespace VodirMR3Lua
{

// Registers the table, the globals and the port object types; returns 0.
int LuaInitVodir(lua_State* L);

// The support web site's base address, followed by the localised page of "Vodir.VodirSupportURL".
void SetSupportSiteAddress(const std::string& address);

// The architect-mode flag the renderer reads.
using QV::s_VodirIsArchitectMode;

// Modification times of the "*.lua" files under a root, polled for later times.
class FileModTracker
{
  public:
    explicit FileModTracker(const std::string& root);
    // Files modified since the last poll (change type 1).
    std::vector<YOK::NotificationInfo> Poll();

  private:
    struct Entry
    {
        std::string path;
        YOK::DateTime time;
    };
    std::string m_root;
    std::vector<Entry> m_entries;
};

// Number conversions of the table: saturating at the integer limits, not-a-number giving 0.
int FloatToIntSaturated(float value, bool round);
int ToFixedNum(const char* text, int scale);
int ConvertToFloatAndDiv(int a, int b, int c);
int ConvertToFloatAndMul(int a, int b, int c);

// The text in Unicode normalisation form C; the text unchanged when it is not valid UTF-8.
std::string NFCNormalize(const std::string& text);

} // namespace VodirMR3Lua
