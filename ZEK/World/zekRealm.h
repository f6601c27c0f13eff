#pragma once

// The loaded level as the session sees it: an owned, persistent object with a folder path.

#include "psStream.h"

#include <string>

namespace ZEK
{

class Terrain;

class Realm : public YOK::IPersistent
{
  public:
    ~Realm() override = default;
    virtual std::string GetPath() const = 0;
    // The realm's ground; null while it has none.
    virtual Terrain* GetTerrain() const { return nullptr; }
};

} // namespace ZEK
