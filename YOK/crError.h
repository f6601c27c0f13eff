#pragma once

// Error texts shared by every engine module. Operations return a pointer to one of these (null on success)
// and callers pass it up unchanged, so a result may be compared with the global by address. The particulars
// of the last failure of a thread are kept in that thread's slot and read with ErrorGetLast.

#include <cstdint>

// Damaged or foreign data.
extern const char* const ErrInvalidFormat;

// One thread's error slot.
struct ErrorInfo
{
    uint32_t thread; // Win32 id of the owning thread, 0 while free
    char text[2048]; // last error text with its details
};

inline constexpr uint32_t ErrorInfoSlots = 32;

// Clears every slot and computes the source root from the executable's path. Once, at start-up.
void ErrorInit();

// The calling thread's slot, taken on its first call; null when every slot belongs to another live thread.
// A slot returns to the pool when its thread ends.
ErrorInfo* GetThreadErrorInfo();

// The calling thread's last error text with its details, or null when the thread never took a slot.
const char* ErrorGetLast();

// Raises an error with details: the slot's text becomes "<error> -> <details>" (cut at the end of the slot).
// Returns error.
const char* ErrorRaise(const char* error, const char* detailsFormat, ...);

// Reports a failed call at a checking site to the debugger output ("%s%s(%d) :[ERROR] %s\n").
void ErrorReport(const char* file, unsigned int line);

// Debug prints switch: true from the start; the log categories consult it too.
extern bool g_bDebugPrintsEnabled;

// Diagnostic state of the last reported failure (last writer wins).
extern const char* g_error_pchFile;
extern uint32_t g_error_uLine;
extern char g_error_buf[5120];
extern char g_error_SRCPath[1024];

namespace YOK
{
// Slots currently held (for tests and diagnostics).
uint32_t ErrorSlotsInUse();
// Computes the source root for an executable path (the part before "\\Bin\\" up to its last "\\", else "..\\").
void ErrorSourceRootFromPath(const char* exePath, char* root, uint32_t rootSize);
} // namespace YOK
