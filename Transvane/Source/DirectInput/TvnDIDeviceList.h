#pragma once

#include "Input/CVodirInputDeviceManager.h"

#include <guiddef.h>

#include <memory>
#include <mutex>
#include <vector>

// Data1 of a game controller's instance GUID.
constexpr uint32_t kControllerInstanceTag = 0x48494444;

// The controllers DirectInput may enumerate, kept current by the framework's connect and loss notices.
class TvnDIDeviceList : public IDeviceListener
{
  public:
    struct Entry
    {
        std::shared_ptr<CVodirController> controller;
        GUID instance{};
    };

    // Made, and registered with the input device manager, on first use.
    static TvnDIDeviceList& Get();

    void OnDeviceConnected(const std::shared_ptr<CVodirController>& controller) override;
    void OnDeviceLost(const std::shared_ptr<CVodirController>& controller) override;

    bool Contains(const GUID& instance) const;
    size_t GetCount() const;

  private:
    TvnDIDeviceList() = default;

    mutable std::mutex mLock;
    std::vector<Entry> mEntries;
};
