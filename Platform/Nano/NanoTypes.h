#pragma once

#include <cstddef>
#include <cstdint>

// Shared scalar types of the foundation kit.

// Framework result code: 0 on success, a negative code otherwise.
using NStatus = int32_t;

inline constexpr NStatus kNoErr = 0;
inline constexpr NStatus kNErrBusy = -1;         // busy, try again
inline constexpr NStatus kNErrCancelled = -2;
inline constexpr NStatus kNErrDiskFull = -4;     // no space
inline constexpr NStatus kNErrDuplicate = -5;    // already exists
inline constexpr NStatus kNErrTooLarge = -6;
inline constexpr NStatus kNErrExhausted = -7;    // end of data
inline constexpr NStatus kNErrIO = -8;           // input or output error
inline constexpr NStatus kNErrMalformed = -10;   // bad data
inline constexpr NStatus kNErrMemory = -11;
inline constexpr NStatus kNErrNotHandled = -12;
inline constexpr NStatus kNErrNotFound = -13;
inline constexpr NStatus kNErrNotSupported = -14;
inline constexpr NStatus kNErrParam = -15;       // failure or invalid argument
inline constexpr NStatus kNErrPermission = -16;  // refused or permission denied
inline constexpr NStatus kNErrTimeout = -17;
inline constexpr NStatus kNErrCrossDevice = -20;

inline constexpr bool NSucceeded(NStatus s) { return s == kNoErr; }

// Index and count into ranges and containers; kNNotFound marks "no index".
using NIndex = int64_t;
inline constexpr NIndex kNNotFound = -1;

// Times and intervals, in seconds.
using NTime = double;
using NInterval = double;

inline constexpr NInterval kNTimeForever = -1.0;
inline constexpr NInterval kNTimeNone = 0.0;
