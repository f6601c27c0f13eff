/*
 * Abstract interface for moving one pack's archive onto the device: Download returns an Error
 * code, and the measures report the transfer in the units noted beside them. The identifier is
 * fixed at construction; the on-demand implementation uses it as both the tag and the archive's
 * name.
 */
#pragma once

#include "RemoteResources/CVodirRemoteResource.h"

#include "NString.h"

#include <cstdint>

// Moves one pack's archive onto the device.
class CVodirRemoteResourceDownloader
{
  public:
    explicit CVodirRemoteResourceDownloader(const NString& identifier) : mIdentifier(identifier) {}
    virtual ~CVodirRemoteResourceDownloader() = default;
    CVodirRemoteResourceDownloader(const CVodirRemoteResourceDownloader&) = delete;
    CVodirRemoteResourceDownloader& operator=(const CVodirRemoteResourceDownloader&) = delete;

    virtual CVodirRemoteResource::Error Download(CVodirRemoteResource::DownloadStatus& status) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Cancel() = 0;
    virtual double GetProgress() const = 0;       // 0 to 1
    virtual uint64_t GetSize() const = 0;         // bytes
    virtual double GetSpeed() const = 0;          // bytes per second
    virtual double GetTimeRemaining() const = 0;  // seconds

    const NString& GetIdentifier() const { return mIdentifier; }

  protected:
    NString mIdentifier;
};
