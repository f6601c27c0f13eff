#pragma once

// The wildcard matcher of file searches.

#include <cstdint>

namespace YOK
{

inline constexpr uint32_t MatchNoCase = 1;    // ASCII letters compare without regard to case
inline constexpr uint32_t MatchBacktrack = 2; // a failing "*" absorbs one more character and tries again

// Whether the whole text matches: "*" any run, "?" one character. A run of "*" and "?" beginning with "*"
// needs at least as many characters as it holds "?". Without MatchBacktrack a "*" settles at the first place
// where the next pattern character matches.
bool Match(const char* pattern, const char* text, uint32_t flags);

} // namespace YOK
