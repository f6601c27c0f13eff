#pragma once

// Error texts shared by every engine module. Operations return a pointer to one of these (null on success)
// and callers pass it up unchanged, so a result may be compared with the global by address.

// Damaged or foreign data.
extern const char* const ErrInvalidFormat;
