#pragma once

// The downloadable-content catalogue. Least form until the catalogue itself is built: nothing to fetch.
class CDLCManager
{
  public:
    CDLCManager() = default;
    virtual ~CDLCManager() = default;
    CDLCManager(const CDLCManager&) = delete;
    CDLCManager& operator=(const CDLCManager&) = delete;
};
