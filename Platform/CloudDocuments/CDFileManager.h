#pragma once

#include "NString.h"

#include <vector>

// The documents container of the signed-in cloud account. Headless: a container is a folder under
// "$HOME/CloudDocuments" (or under a root a test sets); whether the player is signed in, whether download
// requests succeed and each item's downloading status are set by tests.
class CDFileManager
{
  public:
    // Downloading statuses; an item without one set reads as current.
    static constexpr const char* kStatusCurrent = "current";
    static constexpr const char* kStatusDownloaded = "downloaded";
    static constexpr const char* kStatusNotDownloaded = "notDownloaded";

    // Empty when nobody is signed in.
    static NString GetUbiquityIdentityToken();
    // The container folder for `identifier` (empty: the application's default container), made when missing;
    // empty when nobody is signed in.
    static NString GetContainerPath(const NString& identifier);
    // Asks for the item and everything below it to be downloaded.
    static bool StartDownloading(const NString& path);
    // Whether the path lies inside a container and exists.
    static bool IsUbiquitousItem(const NString& path);
    // False when the status cannot be read (the path is not a ubiquitous item).
    static bool GetDownloadingStatus(const NString& path, NString& status);
    // Every file below every container, for the metadata query.
    static std::vector<NString> GetAllDocuments();

    // Test surface.
    static void SetUbiquityIdentityToken(const NString& token);
    static void SetContainerRoot(const NString& path); // empty: back to $HOME/CloudDocuments
    static NString GetContainerRoot();
    static void SetDownloadRequestsSucceed(bool succeed);
    static void SetDownloadingStatus(const NString& path, const NString& status); // empty status removes it
    static void Reset();
};
