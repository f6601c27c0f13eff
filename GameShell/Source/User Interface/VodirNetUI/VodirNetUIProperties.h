/*
 * Shared vocabulary of the overlay's page bridge: type words that describe a property's value
 * layout, the property name strings, small helpers and the overlay hooks. A type word lists the
 * value's fields in order, separated by commas, and array<...> stands for a list whose rows have
 * the fields inside the brackets. Registration pairs a name with a type word. The VodirNetUI
 * helpers fetch strings and game properties and drive the overlay, going through OverlayHooks when
 * a test has installed them.
 */
#pragma once

#include "Strings/ISOLanguage.h"
#include "WebView/JSPropertyTypes.h"

#include "NString.h"

#include <cstdint>
#include <functional>

// Type words and property names of the online overlay's screens.
namespace JSInterface
{
// Each constant is inline, so every translation unit shares one object; that is what lets
// Registration hold references to them.
inline const NString kIntBoolPropertyType = "int,bool";
inline const NString kIntIntPropertyType = "int,int";
inline const NString kIntIntStringPropertyType = "int,int,string";
inline const NString kIntStringPropertyType = "int,string";
inline const NString kIntStringStringPropertyType = "int,string,string";
inline const NString kIntStringStringBoolBoolPropertyType = "int,string,string,bool,bool";
// A bare list of ints with no surrounding fields.
inline const NString kIntArrayPropertyType = "array<int>";
inline const NString kIntStringArrayPropertyType = "array<int,string>";
// Each row holds three strings and an int.
inline const NString kNotificationsArrayPropertyType = "array<string,string,string,int>";
// A leading int, a list of friend rows and a trailing bool; the rows have the same eight fields as
// kFriendsToInviteListPropertyType.
inline const NString kFriendsListPropertyType = "int,array<int,string,bool,string,string,string,bool,bool>,bool";
inline const NString kFriendsToInviteListPropertyType = "array<int,string,bool,string,string,string,bool,bool>";
inline const NString kShortenedFriendsListPropertyType = "int,array<int,string,int,string>";
// Unlike the full friends list, each row here has four fields and no trailing bool.
inline const NString kFriendInfoPropertyType = "array<int,string,int,string,string,string,bool,int>";
inline const NString kChatMessageArrayPropertyType = "array<int,string,string,bool>";
inline const NString kAchievementsListPropertyType = "array<string,string,string,string,bool,int,int,int,bool>";
// Four plain fields (an int, two strings and a bool) with no list around them.
inline const NString kSaveSharedItemPropertyType = "int,string,string,bool";
// Thirteen fields per item, one of which is itself a list of strings; kSharedItemsListPropertyType
// repeats this exact field list for its rows, so a change here must be made there too.
inline const NString kSharedItemPropertyType =
    "int,string,string,float,int,int,bool,bool,array<string>,int,int,string,string";
// Two ints before the list of item rows and a bool after it.
inline const NString kSharedItemsListPropertyType =
    "int,int,array<int,string,string,float,int,int,bool,bool,array<string>,int,int,string,string>,bool";
// A property name with its type word, as the screens register them.
struct Registration
{
    // These are references, not copies, so a Registration must not outlive the strings it names;
    // the inline constants here stay alive for the whole program.
    const NString& name;
    const NString& type;
};
} // namespace JSInterface

// Each string is the property's name as exchanged with the page; the two startup names beginning
// "main" start in lower case, unlike the others.
inline const NString kPropertyMainStartupStart = "mainStartupStart";
inline const NString kPropertyMainPropLoadComplete = "MainPropLoadComplete";
inline const NString kPropertyMainStartupDone = "mainStartupDone";
inline const NString kPropertyMainBodyResolution = "MainBodyResolution";
inline const NString kPropertyMainIsDebug = "MainIsDebug";
inline const NString kPropertyMainIsProfile = "MainIsProfile";
inline const NString kPropertyMainIsRelease = "MainIsRelease";
inline const NString kPropertyMainIsGoldMaster = "MainIsGoldMaster";
inline const NString kPropertyMainIsTesterMode = "MainIsTesterMode";
inline const NString kPropertyMainLanguageClass = "MainLanguageClass";
inline const NString kPropertyMainUpdateFileURL = "MainUpdateFileURL";
inline const NString kPropertyMainDeliveryClass = "MainDeliveryClass";
inline const NString kPropertyMainPlatformClass = "MainPlatformClass";
inline const NString kPropertyVodirNetBrowser = "VodirNetBrowser";
inline const NString kPropertyVodirNetBrowserLoadURL = "VodirNetBrowserLoadURL";
inline const NString kPropertyShowOverlay = "ShowOverlay";
inline const NString kPropertyShowOverlayFriends = "ShowOverlayFriends";
inline const NString kPropertyShowOverlayAchievements = "ShowOverlayAchievements";
inline const NString kPropertyShowOverlaySharedItems = "ShowOverlaySharedItems";
// Only a property name; VodirNetUI::HideOverlay below is the function that acts on the overlay.
inline const NString kPropertyHideOverlay = "HideOverlay";
inline const NString kPropertyIsFullOverlayEnabled = "IsFullOverlayEnabled";
inline const NString kPropertyUpdateUserProfile = "UpdateUserProfile";
inline const NString kPropertyConnectionLostDialog = "ConnectionLostDialog";
inline const NString kPropertyReconnectToServer = "ReconnectToServer";
inline const NString kPropertyConnectionLost = "ConnectionLost";
inline const NString kPropertyIsUserLoggedIn = "IsUserLoggedIn";
inline const NString kPropertyJSLocale = "JSLocale";
inline const NString kPropertyUpdateFriendsList = "UpdateFriendsList";
inline const NString kPropertyUpdateBlocks = "UpdateBlocks";
inline const NString kPropertyDisplayFriendsToInvitePanel = "DisplayFriendsToInvitePanel";
inline const NString kPropertyAcceptFriendRequest = "AcceptFriendRequest";
inline const NString kPropertyRejectFriendRequest = "RejectFriendRequest";
inline const NString kPropertyUpdateFriendInfo = "UpdateFriendInfo";
inline const NString kPropertyConfirmationDialog = "ConfirmationDialog";
inline const NString kPropertyConfirmationDialogTitle = "ConfirmationDialogTitle";
inline const NString kPropertyConfirmationDialogContent = "ConfirmationDialogContent";
inline const NString kPropertyConfirmationDialogBusy = "ConfirmationDialogBusy";
inline const NString kPropertyConfirmationDialogResponse = "ConfirmationDialogResponse";
inline const NString kPropertyConfirmationDialogPreventClose = "ConfirmationDialogPreventClose";
inline const NString kPropertyConfirmationDialogVisible = "ConfirmationDialogVisible";
inline const NString kPropertyConfirmationDialogError = "ConfirmationDialogError";
inline const NString kPropertyAddFriend = "AddFriend";
inline const NString kPropertyRemoveFriend = "RemoveFriend";
inline const NString kPropertyBlockFriend = "BlockFriend";
inline const NString kPropertyUnblockFriend = "UnblockFriend";
inline const NString kPropertyAddFriendNickname = "AddFriendNickname";
inline const NString kPropertyAddFriendPanelStatus = "AddFriendPanelStatus";
inline const NString kPropertyInviteFriendToLobby = "InviteFriendToLobby";
inline const NString kPropertyNewLobbyId = "NewLobbyId";
inline const NString kPropertyAcceptLobbyInvite = "AcceptLobbyInvite";
inline const NString kPropertyRejectLobbyInvite = "RejectLobbyInvite";
inline const NString kPropertyHasCreatedLobby = "HasCreatedLobby";
inline const NString kPropertyInviteFriendsDialog = "InviteFriendsDialog";
inline const NString kPropertyInviteFriendsDialogError = "InviteFriendsDialogError";
inline const NString kPropertyPushNotification = "PushNotification";
inline const NString kPropertyNotificationFinished = "NotificationFinished";
inline const NString kPropertyChatVisibility = "ChatVisibility";
inline const NString kPropertyJoinChat = "JoinChat";
inline const NString kPropertyLeaveChat = "LeaveChat";
inline const NString kPropertyUpdateUsersList = "UpdateUsersList";
inline const NString kPropertySendMessage = "SendMessage";
inline const NString kPropertyMessagesReceived = "MessagesReceived";
// The string says Invite while the constant says Request, and the string is the property's name.
inline const NString kPropertyAcceptChatRequest = "AcceptChatInvite";
inline const NString kPropertyRejectChatRequest = "RejectChatInvite";
inline const NString kPropertyStartChat = "StartChat";
inline const NString kPropertyChatErrorMessage = "ChatErrorMessage";
inline const NString kPropertyUpdateAchievements = "UpdateAchievements";
inline const NString kPropertyVodirOverlayWithoutAchievements = "VodirOverlayWithoutAchievements";
inline const NString kPropertyOfflineAndNoAchievements = "OfflineAndNoAchievements";
inline const NString kPropertyUpdateSharedItems = "UpdateSharedItems";
inline const NString kPropertyUpdateSingleItem = "UpdateSingleItem";
inline const NString kPropertyRequestSharedItems = "RequestSharedItems";
inline const NString kPropertySetSharedItemSubscription = "SetSharedItemSubscription";
inline const NString kPropertySetSharedItemVote = "SetSharedItemVote";
inline const NString kPropertySaveSharedItem = "SaveSharedItem";
inline const NString kPropertyVodirOverlaySharedItems = "VodirOverlaySharedItems";
inline const NString kPropertyOpenDLCDetailsFromSteamAppId = "OpenDLCDetailsFromSteamAppId";
inline const NString kPropertyDocumentationDialog = "DocumentationDialog";

namespace VodirNetUI
{
// The localised text of a key (empty when the key is missing).
NString GetString(const NString& key);
// Text made safe to place in the page's HTML: &, <, >, " and ' become entities.
NString XMLEncode(const NString& text);
// The game object's number property, 0 without a game.
int32_t GetGameNumber(const char* code);
// The game object's text property, empty without a game.
NString GetGameText(const char* code);
// The game's current language.
ISOLanguage GetGameLanguage();
} // namespace VodirNetUI

namespace VodirNetUI
{
// What the screens ask of the overlay host; tests replace it.
struct OverlayHooks
{
    // Called in place of the overlay's NewNotification with the same five arguments; left empty,
    // the overlay host is used.
    std::function<void(const NString& image, const NString& title, const NString& text, uint64_t value,
                       bool collapse)>
        notify;
    // Like notify, each of these replaces one overlay call when set, and an empty one sends that
    // call to the overlay host.
    std::function<void()> hide;
    std::function<bool()> isVisible;
    std::function<void(bool keep)> attach;
    std::function<void(bool request)> detach;
    // The localised text of a key.
    std::function<NString(const NString& key)> text;
};
// Null hooks restore the overlay host.
void SetOverlayHooksForTesting(const OverlayHooks* hooks);
// Each of these goes to its matching hook if the installed hooks set it, otherwise to the overlay
// host.
void PostNotification(const NString& image, const NString& title, const NString& text, uint64_t value,
                      bool collapse);
void HideOverlay();
bool IsOverlayVisible();
void AttachOverlay(bool keep);
void DetachOverlay(bool request);
} // namespace VodirNetUI
