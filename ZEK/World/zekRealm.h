#pragma once

// The loaded level as the session sees it: an owned, persistent object with a folder path.

#include "psStream.h"

#include <string>

namespace ZEK
{

class Terrain;
class IMap;

class Realm : public YOK::IPersistent
{
  public:
    ~Realm() override = default;
    virtual std::string GetPath() const = 0;
    // The realm's ground; null while it has none.
    virtual Terrain* GetTerrain() const { return nullptr; }
    // The realm's object map; null while it has none.
    virtual IMap* GetMap() const { return nullptr; }
    virtual bool IsShuttingDown() const { return false; }
    // Passability edits made between a suspend and its resume are applied as one batch.
    void SuspendPassEdits() { ++m_passEditsSuspended; }
    void ResumePassEdits()
    {
        if (m_passEditsSuspended > 0)
            --m_passEditsSuspended;
    }
    int GetPassEditsSuspended() const { return m_passEditsSuspended; }

  private:
    int m_passEditsSuspended = 0;
};

} // namespace ZEK
