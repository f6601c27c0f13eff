#pragma once

#include "NFile.h"
#include "NString.h"

// The child `name` of the main bundle's resources folder, or of its sub-folder `subfolder` when one is
// given. The file need not exist.
NFile VodirResource(const NString& name, const NString& subfolder = NString());
