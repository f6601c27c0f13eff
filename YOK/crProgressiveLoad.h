#pragma once

namespace YOK
{
// A loader run in steps. The owner calls BeginLoad, then LoadQuant until IsLoadComplete is true, then EndLoad,
// and deletes the loader.
class IProgressiveLoad
{
  public:
    virtual ~IProgressiveLoad() = default;
    virtual void BeginLoad() = 0;
    // One step; false when there was nothing to do or the step failed.
    virtual bool LoadQuant() = 0;
    virtual bool IsLoadComplete() = 0;
    virtual void EndLoad() = 0;
};
} // namespace YOK
