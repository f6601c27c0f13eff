#pragma once

#include <atomic>

namespace QV
{

// Set while the player is in architect mode (the shell's script sets it); the cameras, the scene push, the
// water overlay and the engine's camera choice read it.
extern std::atomic<bool> s_VodirIsArchitectMode;

} // namespace QV
