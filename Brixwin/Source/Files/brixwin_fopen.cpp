// The C runtime's stream functions that open and read files by Windows path.

#include "Files/BrixFileText.h"
#include "Files/CBrixDrive.h"
#include "Files/CVodirBrixFiles.h"
#include "Files/CWFileStream.h"

#include <brixwin_stdio.h>

#include <cerrno>

namespace
{
CWFileStream* StreamOf(FILE* stream)
{
    return reinterpret_cast<CWFileStream*>(stream);
}
} // namespace

extern "C" {
FILE* brixwin_fopen(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr)
    {
        errno = EINVAL;
        return nullptr;
    }
    Brixwin::InitializeBrixFiles();
    const VFile file = CBrixDrive::TranslateToFile(Brixwin::BrixNarrowToString(path).GetStdString());
    return reinterpret_cast<FILE*>(CWFileStream::Open(file, Brixwin::BrixNarrowToString(mode)));
}

int brixwin_fclose(FILE* stream)
{
    return stream != nullptr ? StreamOf(stream)->Close() : 0;
}

size_t brixwin_fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    if (buffer == nullptr || stream == nullptr)
    {
        errno = EINVAL;
        return 0;
    }
    return StreamOf(stream)->Read(buffer, size, count);
}

int brixwin_fgetc(FILE* stream)
{
    if (stream == nullptr)
    {
        errno = EINVAL;
        return -1;
    }
    return StreamOf(stream)->GetCharacter();
}
}
