#pragma once

// Seconds from 1970-01-01 to 2001-01-01.
inline constexpr double kUnixToReference = 978307200.0;
