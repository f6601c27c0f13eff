#pragma once

#include "NFile.h"
#include "NString.h"

#include <functional>

// Hands URLs, files, mail addresses and the application's settings page to the system.
class CVodirWorkspace
{
  public:
    // What the platform does with a URL to open; called on the main thread.
    using URLHandler = std::function<void(const NString& url)>;

    // The settings page of the application.
    static constexpr const char* kSettingsURL = "app-settings:";

    static CVodirWorkspace& Get();

    // Asks the system, on the main thread and without waiting, to open the URL; success is not reported.
    void OpenURL(const NString& url);
    // A text with "://" or starting with "mailto:" is opened as it is; anything else as an "http://" address.
    void Open(const NString& text);
    // A "file://" URL of the file's path, its spaces written as "%20".
    void Open(const NFile& file);
    // The system settings page of the application; the page name is not used on this platform.
    void OpenPreferences(const NString& page);

    // The platform's URL opener. Without one, URLs are dropped: this platform has no application that
    // could take them.
    void SetURLHandler(const URLHandler& handler);

  private:
    CVodirWorkspace() = default;
};
