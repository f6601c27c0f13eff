#pragma once

#include "NData.h"
#include "NString.h"

#include <cstdint>

// Appends one line "[dd/mm hh:mm:ss] message" (local time) to "cloud_sync.log" in the online log folder. The
// file is opened on first use, and again when the configured log folder changes.
void CloudSyncLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The savestamp: the time of the last successful sync, stored as "%llu\n" and a zero byte.
namespace CloudSyncSavestamp
{
// 0 (and `valid` false) for a missing file or text that does not start with a digit.
uint64_t Read(const NData& text, bool* valid);
NData Write(uint64_t timestamp);
} // namespace CloudSyncSavestamp
