#pragma once

// Base of every holder of default-pool resources: released before a device reset and recreated after it, in
// the first pass (flag bit 0) or the second (bit 1). Objects register themselves at construction.

namespace QV
{

class DeviceLostRestorer
{
  public:
    enum : unsigned
    {
        RestorePass1 = 1,
        RestorePass2 = 2,
    };

    explicit DeviceLostRestorer(unsigned flags);
    // Not virtual: derived classes are destroyed through their own virtual destructors.
    ~DeviceLostRestorer();
    DeviceLostRestorer(const DeviceLostRestorer&) = delete;
    DeviceLostRestorer& operator=(const DeviceLostRestorer&) = delete;

    virtual void ClearDevResources() = 0;
    virtual bool RestoreDevResources(unsigned pass) = 0;

    unsigned GetRestoreFlags() const { return m_uFlags; }

  private:
    unsigned m_uFlags;
};

} // namespace QV
