/*
 * Runs the native side of the overlay page. The constructor builds the notification queue, an
 * optional 3D presenter and the web view over an owned property manager. Show, hide, action and
 * URL requests become values set on the page's handlers and pushed by name. Navigation is judged
 * on addresses parsed by Split: the main frame may only stay on bundled overlay pages, and other
 * frames are checked against trusted domains and the game's allow and open-outside lists.
 * Cleartext exceptions are read once per process into shared statics guarded by a mutex.
 */
#include "User Interface/CVodirNetUIManager.h"

#include "User Interface/DocumentationHandler.h"
#include "User Interface/VodirNetUI/MainVodirNetHandler.h"
#include "User Interface/VodirNetUI/VodirNetChatHandler.h"
#include "User Interface/VodirNetUI/VodirNetFriendsHandler.h"
#include "User Interface/VodirNetUI/VodirNetMatchmakingHandler.h"
#include "User Interface/VodirNetUI/VodirNetNotificationsHandler.h"
#include "User Interface/VodirNetUI/VodirNetSharedItemsHandler.h"
#include "User Interface/VodirNetUI/VodirNetUIProperties.h"

#include "Core/Vodir3DNotificationOverlay.h"
#include "Device/Vodir3DDevice.h"
#include "Files/CFileUtilities.h"
#include "Game/CVodirGameProperties.h"
#include "Overlay/CVodirOverlayNotificationManager.h"
#include "WebView/CVodirWebView.h"
#include "WebView/JSPropertyManager.h"

#include "NBundle.h"
#include "NHexDigits.h"
#include "NNetworkManager.h"

#include <mutex>

namespace
{
// The parts of an address the navigation rule looks at.
struct Address
{
    NString scheme; // lower case, without ":"
    NString host;
    NString path; // from the first "/" after the host, query included
    NString afterScheme; // the address without its scheme and "//"
    // True only when "//" follows the scheme; only then are host and port parsed.
    bool hasAuthority = false;
};

Address Split(const NString& text)
{
    Address address;
    const std::string url = text.GetStdString();
    const size_t colon = url.find(':');
    // With no colon, or a colon first, every field stays empty and hasAuthority false.
    if (colon == std::string::npos || colon == 0)
        return address;
    // Scheme characters are limited to letters, digits, "+", "-" and "."; "a b:c" fails here and
    // is treated as having no scheme.
    for (size_t i = 0; i < colon; i++)
    {
        const char c = url[i];
        if (!(isalnum(uint8_t(c)) || c == '+' || c == '-' || c == '.'))
            return address;
    }
    address.scheme = NString(url.substr(0, colon)).GetLower();
    std::string rest = url.substr(colon + 1);
    // Without "//", as in "about:blank", host stays empty and the rest ("blank") is both path and
    // afterScheme.
    if (rest.compare(0, 2, "//") != 0)
    {
        address.afterScheme = NString(rest);
        address.path = NString(rest);
        return address;
    }
    rest = rest.substr(2);
    address.afterScheme = NString(rest);
    address.hasAuthority = true;
    // Browsers end the authority at "\" too.
    const size_t end = rest.find_first_of("/?#\\");
    std::string authority = rest.substr(0, end);
    // With no "/", "?", "#" or "\" after the authority the path is empty.
    address.path = end == std::string::npos ? NString() : NString(rest.substr(end));
    // The last "@" ends any user info, so every "@" before it is dropped with it.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    // A bracketed IPv6 host keeps its brackets and loses its port: "[::1]:80" becomes "[::1]".
    // Without a closing "]" the whole authority is kept.
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        authority = close == std::string::npos ? authority : authority.substr(0, close + 1);
    }
    else
    {
        // The last ":" starts the port: "host:443" becomes "host".
        const size_t port = authority.rfind(':');
        if (port != std::string::npos)
            authority = authority.substr(0, port);
    }
    address.host = NString(authority);
    return address;
}

// The host is the domain itself or one of its sub-domains; a leading dot asks for sub-domains only.
bool HostMatches(const NString& host, const NString& domain)
{
    // An empty domain or host never matches, so an address without a host fails every domain
    // entry.
    if (domain.IsEmpty() || host.IsEmpty())
        return false;
    // ".vodir.net" matches "api.vodir.net" but not "vodir.net" itself.
    if (domain.StartsWith("."))
        return host.EndsWith(domain);
    // "vodir.net" matches "vodir.net" and "api.vodir.net". "myvodir.net" fails because the suffix
    // must start with a dot.
    return host == domain || host.EndsWith(NString(".") + domain);
}

bool EntryMatches(const Address& address, const NString& entry)
{
    const std::string text = entry.GetStdString();
    const size_t slash = text.find('/');
    // Without a "/", the entry is a domain tested by HostMatches; "example.com" also accepts its
    // sub-domains.
    if (slash == std::string::npos)
        return HostMatches(address.host, entry);
    // A host with a path: that host exactly, and the address's path begins with the entry's.
    const NString entryHost(text.substr(0, slash));
    const NString entryPath(text.substr(slash));
    // "docs.example.org/help" needs host "docs.example.org" exactly and a path starting "/help".
    // An entry starting with "/" has an empty host and never matches.
    return !entryHost.IsEmpty() && address.host == entryHost && address.path.StartsWith(entryPath);
}

// Percent escapes decoded; false for a broken escape or a NUL.
bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); i++)
    {
        char c = text[i];
        if (c == '%')
        {
            // An escape needs two characters after "%": "%4" at the end fails, "%41" at the end
            // passes.
            if (i + 2 >= text.size())
                return false;
            const int high = NHexDigitValue(static_cast<unsigned char>(text[i + 1]));
            const int low = NHexDigitValue(static_cast<unsigned char>(text[i + 2]));
            if (high < 0 || low < 0)
                return false;
            // "%2F" gives 2*16+15 = 47, "/". Decoding before the segment check means "%2E%2E" is
            // still caught as "..".
            c = char(high * 16 + low);
            i += 2;
        }
        // A NUL fails whether written plainly or as "%00".
        if (c == '\0')
            return false;
        out += c;
    }
    return true;
}

// A page of the bundle's overlay folder, or the blank page: the only places the main frame may go.
bool IsOverlayPage(const Address& address, const NString& url)
{
    // The blank page is accepted only as this exact text.
    if (url == "about:blank")
        return true;
    if (address.scheme != "file" || !address.hasAuthority || !(address.host.IsEmpty() || address.host == "localhost"))
        return false;
    std::string path = address.path.GetStdString();
    // Query and fragment are cut before decoding, so an encoded "?" ends up inside the checked
    // path.
    path = path.substr(0, path.find_first_of("?#"));
    std::string decoded;
    if (!Unescape(path, decoded) || decoded.find('\\') != std::string::npos)
        return false;
    // Any "." or ".." segment is refused, so the path cannot climb out of the folder after the
    // prefix test.
    for (const NString& part : NString(decoded).Split("/"))
        if (part == ".." || part == ".")
            return false;
    const NString folder = NBundle::GetMain().GetResources().GetChild("VodirUI").GetPath();
    // Adding "/" keeps a sibling such as "VodirUIx" from passing. An empty folder path refuses
    // every page.
    return !folder.IsEmpty() && NString(decoded).StartsWith(folder + "/");
}

// Path segments without query, fragment or empty parts: "/app/123/?x" gives {"app", "123"}.
std::vector<NString> SplitPath(const NString& path)
{
    std::vector<NString> parts;
    const std::string text = path.GetStdString();
    const NString bare(text.substr(0, text.find_first_of("?#")));
    for (const NString& part : bare.Split("/"))
        if (!part.IsEmpty())
            parts.push_back(part);
    return parts;
}

bool ParseUnsigned(const NString& text, uint64_t& value)
{
    const std::string digits = text.GetStdString();
    // Empty text fails. More than 20 characters cannot fit in 64 bits, since the maximum has 20
    // digits.
    if (digits.empty() || digits.size() > 20)
        return false;
    value = 0;
    for (char c : digits)
    {
        if (c < '0' || c > '9')
            return false;
        // A wrap is caught when dividing back does not give the old value. "18446744073709551615"
        // is accepted; "...616" wraps to 0 and is refused.
        const uint64_t next = value * 10 + uint64_t(c - '0');
        if (next / 10 != value)
            return false;
        value = next;
    }
    return true;
}

// Guards the two statics below, which every manager shares.
std::mutex sExceptionsLock;
// Set before the dictionary is read, so a missing or empty dictionary still counts as read.
bool sPopulated = false;
std::vector<NString> sExceptions;
} // namespace

std::vector<NString> CVodirNetUIManager::GetTrustedDomains()
{
    std::vector<NString> domains;
    const NString setting = CVodirGameProperties::Get()->GetRegistryString("VodirNetOverlayTrustedDomains");
    // An empty registry setting falls back to the two built-in suffixes. Empty entries, as from
    // "a,,b", are skipped.
    for (const NString& domain : (setting.IsEmpty() ? NString(".vodir.net,.vodirgames.net") : setting).Split(","))
        if (!domain.IsEmpty())
            domains.push_back(domain);
    const NString store = CVodirGameProperties::Get()->GetRegistryString("VodirNetOverlayStoreDomain");
    if (!store.IsEmpty())
        domains.push_back(store);
    // Loopback hosts are appended in every case, after any store domain.
    domains.push_back("localhost");
    domains.push_back("127.0.0.1");
    return domains;
}

NString CVodirNetUIManager::GetStoreHost()
{
    // Empty when unset, which turns off store-page detection in OpenURL.
    return CVodirGameProperties::Get()->GetRegistryString("VodirNetOverlayStoreHost");
}

CVodirNetUIManager::CVodirNetUIManager(CVodirWindow* window, JSInterface::PropertyManager* manager)
    : mPropertyManager(manager)
{
    mNotificationManager = std::make_unique<CVodirOverlayNotificationManager>(
        "VodirNetUI.MessagesReceived", CVodirGameProperties::Get()->GetRegistryBoolean("EnableVodirNetNotificationSounds"));
    // Kept even when no 3D presenter can be built. ShowOverlay then still switches to the page's
    // handler, and HideOverlay switches back to a null presenter.
    m3DNotificationsEnabled = CVodirGameProperties::Get()->GetRegistryBoolean("EnableVodir3DNotifications");
    // A 3D presenter needs a window, a device for it and the registry flag; it starts as the
    // queue's current presenter.
    if (Vodir3DDevice* device = window != nullptr ? Vodir3DDevice::GetDeviceForWindow(window) : nullptr;
        device != nullptr && m3DNotificationsEnabled)
    {
        m3DNotificationOverlay = std::make_unique<Vodir3DNotificationOverlay>(*device);
        mNotificationManager->SetCurrentNotifyer(m3DNotificationOverlay.get(), true);
    }
    // Runs last, after the notification members are set.
    InitialiseWebView(manager);
}

CVodirNetUIManager::~CVodirNetUIManager()
{
    // The queue must not offer to a presenter that is about to go.
    if (mNotificationManager != nullptr)
        mNotificationManager->SetCurrentNotifyer(nullptr, false);
    // The web view's script bridge still points at the property manager: it goes first.
    mWebView.reset();
    // The property manager outlives the web view, as the comment above requires.
    mPropertyManager.reset();
    // The queue goes before the 3D presenter it may have held.
    mNotificationManager.reset();
    m3DNotificationOverlay.reset();
}

void CVodirNetUIManager::InitialiseWebView(JSInterface::PropertyManager* manager)
{
    // With no manager there is no web view, and DecidePolicyForNavigation then blocks every
    // address.
    if (manager == nullptr)
        return;
    // The manager is initialised before the web view is built on it.
    manager->Initialise();
    mWebView = std::make_unique<CVodirWebView>(manager, VodirNetUI::GetGameNumber("test") != 0,
                                               CVodirGameProperties::Get()->GetRegistryInt32("EnableWKWebView") != 0,
                                               true, this);
    mWebView->SetAppUserAgentName(NNetworkManager::GetDefaultUserAgent());
    mWebView->SetFileURL(GetOverlayFileURL(), NBundle::GetMain().GetResources().GetChild("VodirUI"));
}

NString CVodirNetUIManager::GetOverlayFileURL()
{
    const NFile page = CFileUtilities::GetBundleResource("vodirNetOverlay.html", NString(), "VodirUI/Overlay");
    if (!page.IsValid() || !page.Exists())
        return NString();
    return NString("file://") + page.GetPath();
}

void CVodirNetUIManager::Push(const NString& name)
{
    // Every push is dropped when no property manager was supplied.
    if (mPropertyManager != nullptr)
        mPropertyManager->PushPropertyToJS(name);
}

void CVodirNetUIManager::ShowOverlay(VodirOverlayUITabID_t tab)
{
    if (mPropertyManager == nullptr)
        return;
    // The locale goes first on every show, even when no main handler exists.
    Push(kPropertyJSLocale);
    if (mPropertyManager->GetHandler<MainVodirNetHandler>() != nullptr)
    {
        // Tabs 0 to 3 pick a show property. Other values push no tab but still push the
        // connection-lost dialog.
        static const NString* const kTabs[] = {&kPropertyShowOverlay, &kPropertyShowOverlayFriends,
                                               &kPropertyShowOverlayAchievements, &kPropertyShowOverlaySharedItems};
        if (tab < 4)
            Push(*kTabs[tab]);
        Push(kPropertyConnectionLostDialog);
    }
    // While the overlay is up, notifications are offered to the page's handler instead of the 3D
    // presenter.
    if (m3DNotificationsEnabled)
        if (auto* notifications = mPropertyManager->GetHandler<VodirNetNotificationsHandler>())
            mNotificationManager->SetCurrentNotifyer(notifications, true);
}

void CVodirNetUIManager::HideOverlay()
{
    if (mPropertyManager == nullptr)
        return;
    MainVodirNetHandler* main = mPropertyManager->GetHandler<MainVodirNetHandler>();
    if (main != nullptr)
    {
        // Each open dialog is set false and pushed before the hide itself, so the page closes them
        // first.
        main->SetValue(kPropertyVodirNetBrowser, NArray{false});
        Push(kPropertyVodirNetBrowser);
    }
    if (auto* friends = mPropertyManager->GetHandler<VodirNetFriendsHandler>())
    {
        friends->SetValue(kPropertyConfirmationDialog, NArray{false});
        Push(kPropertyConfirmationDialog);
    }
    if (auto* lobby = mPropertyManager->GetHandler<VodirNetMatchmakingHandler>())
    {
        lobby->SetValue(kPropertyInviteFriendsDialog, NArray{false});
        Push(kPropertyInviteFriendsDialog);
    }
    if (auto* documentation = mPropertyManager->GetHandler<DocumentationHandler>())
    {
        documentation->SetValue(kPropertyDocumentationDialog, NArray{false});
        Push(kPropertyDocumentationDialog);
    }
    Push(kPropertyHideOverlay);
    if (main != nullptr)
    {
        Push(kPropertyConnectionLostDialog);
        Push(kPropertyIsUserLoggedIn);
    }
    // Hands notifications back to the 3D presenter, which is null when none was built;
    // QueueNotification then reattaches the page's handler.
    if (m3DNotificationsEnabled)
        mNotificationManager->SetCurrentNotifyer(m3DNotificationOverlay.get(), false);
}

bool CVodirNetUIManager::ActivateGameOverlay(VodirOverlayUIActions_t action, unsigned int id)
{
    if (mPropertyManager == nullptr)
        return false;
    switch (action)
    {
    // Actions 0 and 1 share the confirmation dialog and differ only in its flag, true for 0.
    case 0:
    case 1:
        if (auto* friends = mPropertyManager->GetHandler<VodirNetFriendsHandler>())
        {
            friends->ShowConfirmationDialog(CVodirNetUserID(id), action == 0);
            return true;
        }
        // Each action fails when its handler is not registered.
        return false;
    case 2:
        if (auto* chat = mPropertyManager->GetHandler<VodirNetChatHandler>())
        {
            chat->NewChat(CVodirNetUserID(id), true);
            return true;
        }
        return false;
    case 3:
        if (auto* lobby = mPropertyManager->GetHandler<VodirNetMatchmakingHandler>())
        {
            // The id is stored as the new lobby id before the invite panel and dialog are pushed.
            lobby->SetValue(kPropertyNewLobbyId, NArray{uint64_t(id)});
            Push(kPropertyDisplayFriendsToInvitePanel);
            Push(kPropertyInviteFriendsDialog);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void CVodirNetUIManager::ShowItemDetails(unsigned long long item)
{
    if (mPropertyManager == nullptr)
        return;
    auto* items = mPropertyManager->GetHandler<VodirNetSharedItemsHandler>();
    if (items == nullptr)
        return;
    items->OpenSingleItemDetails(item);
    // Shows the overlay on tab 3, the shared-items tab.
    ShowOverlay(3);
}

void CVodirNetUIManager::ShowBrowser(MainVodirNetHandler* main)
{
    if (main == nullptr)
        return;
    main->SetValue(kPropertyVodirNetBrowser, NArray{true});
    Push(kPropertyVodirNetBrowser);
}

bool CVodirNetUIManager::OpenURL(const NString& url, const NString& title)
{
    NString address = url;
    Address parts = Split(address);
    // Plain http is upgraded unless its host equals an Info.plist cleartext exception. The
    // comparison is exact, and the host keeps its written case.
    if (parts.scheme == "http")
    {
        PopulateClearTextExceptionsList();
        bool exception = false;
        for (const NString& host : mClearTextExceptions)
            exception = exception || host == parts.host;
        if (!exception)
        {
            // The scheme is what comes before the first ":", in whatever case it was written.
            const std::string text = address.GetStdString();
            address = NString("https" + text.substr(text.find(':')));
            parts = Split(address);
        }
    }

    enum
    {
        kWebPage,
        kStorePage,
        kItem
    } kind = kWebPage;
    NString appID;
    uint64_t item = 0;
    const NString storeHost = GetStoreHost();
    if (!storeHost.IsEmpty() && parts.host == storeHost)
    {
        const std::vector<NString> path = SplitPath(parts.path);
        if (path.size() >= 2 && path[0] == "app")
        {
            kind = kStorePage;
            appID = path[1];
        }
    }
    else if (parts.scheme == "vodir" && parts.host == "workshopitem")
    {
        const std::vector<NString> path = SplitPath(parts.path);
        if (!path.empty() && ParseUnsigned(path[0], item))
            kind = kItem;
    }

    MainVodirNetHandler* main =
        mPropertyManager != nullptr ? mPropertyManager->GetHandler<MainVodirNetHandler>() : nullptr;
    // Store pages and items need the main handler too; without it every kind returns false.
    if (main == nullptr)
        return false;
    if (kind == kStorePage)
    {
        // The app ID is passed inside the property name, after a "-".
        Push(kPropertyOpenDLCDetailsFromSteamAppId + "-" + appID);
        ShowBrowser(main);
        return true;
    }
    if (kind == kItem)
    {
        ShowItemDetails(item);
        return true;
    }
    // Checked as a non-main-frame load, so trusted domains and the game's lists apply.
    const int decision = DecidePolicyForNavigation(address, true, false, "Vodir Overlay");
    if (decision == kNavigationBlock)
        return false;
    main->SetValue(kPropertyVodirNetBrowserLoadURL, NArray{address, title});
    Push(kPropertyVodirNetBrowserLoadURL);
    // An open-outside decision still hands the URL to the page but returns false without showing
    // the browser.
    if (decision != kNavigationAllow)
        return false;
    ShowBrowser(main);
    return true;
}

int CVodirNetUIManager::DecidePolicyForNavigation(const NString& url, bool outsideMainFrame, bool forceBlock,
                                                  const NString&)
{
    // Without a web view nothing may load.
    if (mWebView == nullptr)
        return kNavigationBlock;
    const Address address = Split(url);
    if (!outsideMainFrame)
    {
        // The page itself stays on the bundle's overlay pages.
        if (forceBlock)
            return kNavigationBlock;
        return IsOverlayPage(address, url) ? kNavigationAllow : kNavigationBlock;
    }
    if (forceBlock)
        return kNavigationBlock;
    // Outside the main frame, file and about addresses pass without the host checks.
    if (address.scheme == "file" || address.scheme == "about")
        return kNavigationAllow;
    for (const NString& domain : GetTrustedDomains())
        if (HostMatches(address.host, domain))
            return kNavigationAllow;
    // The "urlw" list allows loading in place and is checked before the "urlg" list, whose matches
    // open outside.
    if (IsURLInList(url, VodirNetUI::GetGameText("urlw")))
        return kNavigationAllow;
    if (IsURLInList(url, VodirNetUI::GetGameText("urlg")))
        return kNavigationOpenOutside;
    return kNavigationBlock;
}

bool CVodirNetUIManager::IsURLInList(const NString& url, const NString& list)
{
    if (list.IsEmpty())
        return false;
    const Address address = Split(url);
    // Entries are comma-separated and empty ones are skipped; the first match wins.
    for (const NString& entry : list.Split(","))
        if (!entry.IsEmpty() && EntryMatches(address, entry))
            return true;
    return false;
}

void CVodirNetUIManager::PopulateClearTextExceptionsList()
{
    // The lock covers both the one-time read and the copy into this manager.
    std::lock_guard hold(sExceptionsLock);
    if (!sPopulated)
    {
        sPopulated = true;
        const NDictionary security = NBundle::GetMain().GetInfoDictionary().GetValueDictionary("NSAppTransportSecurity");
        if (!security.IsEmpty())
        {
            std::vector<NString> domains;
            for (const auto& [domain, value] : security.GetValueDictionary("NSExceptionDomains"))
            {
                const NDictionary* settings = value.GetValue<NDictionary>();
                // Only domains whose settings dictionary sets NSExceptionAllowsInsecureHTTPLoads
                // true are kept.
                if (settings != nullptr && settings->GetValueBool("NSExceptionAllowsInsecureHTTPLoads"))
                    domains.push_back(domain);
            }
            sExceptions = domains;
        }
    }
    // Every manager gets the list read once per process.
    mClearTextExceptions = sExceptions;
}

void CVodirNetUIManager::ResetClearTextExceptionsForTesting()
{
    std::lock_guard hold(sExceptionsLock);
    // The next PopulateClearTextExceptionsList call reads the bundle again.
    sPopulated = false;
    sExceptions.clear();
}

bool CVodirNetUIManager::CanShowOverlay()
{
    return VodirNetUI::GetGameNumber("offs") != 0;
}

unsigned int CVodirNetUIManager::QueueNotification(const NString& image, const NString& title, const NString& text,
                                                   unsigned long long value, bool collapse)
{
    // A queue with no presenter adopts the page's notifications handler, when one is registered.
    if (mNotificationManager->GetCurrentNotifyer() == nullptr && mPropertyManager != nullptr)
        if (auto* notifications = mPropertyManager->GetHandler<VodirNetNotificationsHandler>())
            mNotificationManager->SetCurrentNotifyer(notifications, true);
    return mNotificationManager->PushNotification(image, title, text, value, collapse);
}

void CVodirNetUIManager::NewNotification(const NString& image, const NString& title, const NString& text,
                                         unsigned long long value, bool collapse)
{
    // The notification's number is discarded here.
    QueueNotification(image, title, text, value, collapse);
}
