#pragma once

// The loaded level as the session sees it: an owned, persistent object with a folder path.

#include "psStream.h"

#include <string>

namespace ZEK
{

class Realm : public YOK::IPersistent
{
  public:
    ~Realm() override = default;
    virtual std::string GetPath() const = 0;
};

} // namespace ZEK
