#include "Fonts/CVodirFont.h"

CVodirFont::CVodirFont(const NString& name, float size, bool bold, bool italic)
    : mHandle(CreateFont(name, size, bold, italic))
{
}

CVodirFont::~CVodirFont()
{
    if (mHandle != nullptr)
        ReleaseFont(mHandle);
    mHandle = nullptr;
}

void* CVodirFont::CreateFont(const NString&, float, bool, bool)
{
    return nullptr;
}

void CVodirFont::ReleaseFont(void*) {}
