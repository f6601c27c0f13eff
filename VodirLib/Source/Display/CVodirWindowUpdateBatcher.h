#pragma once

// Scopes a batch of native window updates; nothing to batch on this platform.
class CVodirWindowUpdateBatcher
{
  public:
    CVodirWindowUpdateBatcher() = default;
    virtual ~CVodirWindowUpdateBatcher() = default;
    CVodirWindowUpdateBatcher(const CVodirWindowUpdateBatcher&) = delete;
    CVodirWindowUpdateBatcher& operator=(const CVodirWindowUpdateBatcher&) = delete;
};
