#pragma once

#include "NString.h"

// A platform font. Until the font engine exists, CreateFont gives no handle (the null font).
class CVodirFont
{
  public:
    CVodirFont(const NString& name, float size, bool bold, bool italic);
    virtual ~CVodirFont();
    CVodirFont(const CVodirFont&) = delete;
    CVodirFont& operator=(const CVodirFont&) = delete;

    void* GetHandle() const { return mHandle; }

    static void* CreateFont(const NString& name, float size, bool bold, bool italic);
    static void ReleaseFont(void* handle);

  private:
    void* mHandle = nullptr;
};
