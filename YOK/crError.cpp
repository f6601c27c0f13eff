#include "crError.h"

const char* const ErrInvalidFormat = "Invalid Format";
