#pragma once

#include "Files/BrixFileText.h"
#include "Files/CBrixDrive.h"
#include "Files/CBrixPath.h"

#include <windows.h>

#include <string>

namespace Brixwin
{
// The file a wide Windows path names, through the emulated drives.
inline VFile TranslateWide(LPCWSTR path)
{
    std::string text = BrixWideToUTF8(path);
    BrixPathTestAndStripPrefix(text);
    return CBrixDrive::TranslateToFile(text);
}
} // namespace Brixwin
