#pragma once

// The engine program's call-backs upward, all installed here at start-up over their real implementations,
// and the list of the link slots that are still unset.

#include <string>
#include <vector>

namespace ZEK
{

// Every link the engine owns (script host, world, renderer, construction, terminal); called once by the
// engine program before its boot. Slots the port fills (the shell's settings, the warmer, the application's
// pause) are left as they are found.
void InstallEngineLinks();

// "Links.slot" for every slot of the engine's link structures and hooks that nobody installed.
std::vector<std::string> UnsetEngineLinks();

} // namespace ZEK
