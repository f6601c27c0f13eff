#pragma once

// The game's bridge to the 3D layer's shader warmer: its level table, the current level and the flush.

#include <array>
#include <cstddef>

namespace Vodir3DWarming
{
// The warmer tags entry i "app:level<i>" in its stores, which outlive the run: the order is fixed.
inline constexpr std::size_t kLevelCount = 47;
extern const std::array<const char*, kLevelCount> kLevels;

// Hands the table to the warmer and selects "NoLevel".
void Initialise();
// Selects the level with priority 1; a text not in the table selects no known tag.
void NotifyLevelChange(const char* level);
// Runs pending warm-up work for at most `seconds` (-1: no limit); true when done or when no warmer is open.
bool Flush(double seconds);

// The table, null-terminated, for the engine's game links (with NotifyLevelChange as its level report).
const char* const* GetLevelTable();
} // namespace Vodir3DWarming
