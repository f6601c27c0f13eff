/*
 * Checks two behaviours: that CSocialManager drives the login state of its single default user
 * from broadcast messages, and that CVodirRulesStockItems keeps its own copy of each XML node
 * under an exact name. RecordingService keeps whatever the manager hands to the login's service,
 * so the test can read it back.
 */
#include "Social/CSocialManager.h"
#include "Rules/CVodirRulesStockItems.h"

#include <gtest/gtest.h>

namespace SocialTests
{
// Stores the name and value it is given instead of acting on them, so assertions can check what
// the manager forwarded on login.
class RecordingService : public CSocialService
{
  public:
    void SetServiceName(const NString& name) override { mName = name; }
    void SetServiceValue(uint64_t value) override { mValue = value; }
    NString mName;
    uint64_t mValue = 0;
};

TEST(SocialManager, DefaultUserLoginAndLogout)
{
    CSocialManager manager;
    CSocialUser* user = manager.AddDefaultUser();
    // A second AddDefaultUser returns the same pointer, so there is only one default user to
    // track.
    EXPECT_EQ(manager.AddDefaultUser(), user);
    EXPECT_EQ(manager.LaunchURL("https://example.invalid"), -14);

    RecordingService service;
    // The name is set before the login so that the login hands it to login.service, which
    // service.mName then shows.
    manager.SetServiceName("svc");
    SocialLoginOkData_t login;
    login.loginID = 7;
    login.service = &service;
    const NString defaultName = user->GetCSUserName();
    manager.BroadcastMessage(kMsgSocialLoginOk, &login); // empty name: the default user's name stays
    EXPECT_EQ(manager.GetLoginID(), 7u);
    EXPECT_EQ(user->GetCSULoginState(), kCSULoggedIn);
    EXPECT_EQ(user->GetCSUserName(), defaultName);
    EXPECT_EQ(service.mName, "svc");
    EXPECT_EQ(service.mValue, 0u);

    SocialLogoutData_t other;
    other.loginID = 8;
    // The logout carries ID 8, which differs from the current login ID 7, so the user stays logged
    // in.
    manager.BroadcastMessage(kMsgSocialLogout, &other);
    EXPECT_EQ(user->GetCSULoginState(), kCSULoggedIn);
    manager.BroadcastMessage(kMsgSocialLogout, nullptr);

    login.userName = "Player";
    login.userID = "id1";
    manager.BroadcastMessage(kMsgSocialLoginOk, &login);
    EXPECT_EQ(user->GetCSUserName(), "Player");
    SocialLogoutData_t logout;
    logout.loginID = 7;
    // A logout-other message with the matching ID 7 logs the user out but keeps the name taken
    // from the second login.
    manager.BroadcastMessage(kMsgSocialLogoutOther, &logout);
    EXPECT_EQ(user->GetCSULoginState(), kCSULoggedOut);
    EXPECT_EQ(user->GetCSUserName(), "Player");
}

TEST(StockItems, CopiesOwnedByName)
{
    CVodirRulesStockItems items;
    NXMLNode node(NXMLNodeType::Element, "stockalert");
    // SetItem stores a copy. Changing the node afterwards leaves the stored text as "stockalert",
    // and setting the same name again replaces it with the current text. Lookups are
    // case-sensitive, so "A" misses.
    items.SetItem("a", &node);
    node.SetTextValue("changed");
    ASSERT_NE(items.GetItem("a"), nullptr);
    EXPECT_EQ(items.GetItem("a")->GetTextValue(), "stockalert");
    EXPECT_EQ(items.GetItem("A"), nullptr);
    items.SetItem("a", &node);
    EXPECT_EQ(items.GetItem("a")->GetTextValue(), "changed");
    // Removing a name that was never stored is harmless, and Clear also runs on an empty set.
    items.RemoveItem("missing");
    items.RemoveItem("a");
    EXPECT_EQ(items.GetSize(), 0u);
    items.Clear();
}
} // namespace SocialTests
