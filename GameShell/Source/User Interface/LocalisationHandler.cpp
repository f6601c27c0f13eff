/*
 * Answers the page's localise and substitute properties from the game's string table; it stores
 * nothing, so page writes are ignored.
 */
#include "User Interface/LocalisationHandler.h"

#include "Strings/CTextUtilities.h"
#include "Strings/CVodirStrings.h"
#include "WebView/JSPropertyManager.h"

void LocalisationHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    manager->GetRegistry().RegisterHandlerForProperty("localise", "string,bool", this);
    manager->GetRegistry().RegisterHandlerForProperty("substitute", JSInterface::kStringPropertyType, this);
}

NArray LocalisationHandler::GetValue(NString name)
{
    const std::string& text = name.GetStdString();
    // The name splits at its first dash: "localise-Menu.Title" gives kind "localise" and key
    // "Menu.Title"; a name with no dash, or an unknown kind, yields an empty array.
    const size_t dash = text.find('-');
    if (dash == std::string::npos)
        return NArray();
    const std::string kind = text.substr(0, dash);
    const NString argument(text.substr(dash + 1));
    CVodirStrings& strings = CVodirStrings::Get();
    if (kind == "substitute")
        return NArray{strings.GetSubstitutedString(argument)};
    if (kind != "localise")
        return NArray();
    // A missing key comes back as the key itself with false, a found one as XML-encoded text with
    // true.
    if (!strings.HasString(argument))
        return NArray{argument, false};
    std::string value = strings.GetString(argument).GetStdString();
    // Only the first two-character backslash-r sequence is replaced: by a space for one key and by
    // a newline for every other key.
    const size_t breakAt = value.find("\\r");
    if (breakAt != std::string::npos)
        value = value.substr(0, breakAt) + (argument == "Startup.iChatAwayMessage" ? ' ' : '\n') +
                value.substr(breakAt + 2);
    return NArray{CTextUtilities::XMLEncodeString(NString(value)), true};
}
