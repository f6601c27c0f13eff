/*
 * Maps a Windows INI path through the emulated drives to a host file, or an empty NFile.
 */
#include "Ini/BrixIniHostFile.h"

#include "Files/CBrixDrive.h"

namespace Brixwin
{
NFile GetBrixIniHostFile(const NString& path)
{
    if (path.IsEmpty())
        return NFile();
    const VFile file = CBrixDrive::TranslateToFile(path.GetStdString());
    if (!file.IsValid())
        return NFile();
    return file.GetSystemFile();
}
} // namespace Brixwin
