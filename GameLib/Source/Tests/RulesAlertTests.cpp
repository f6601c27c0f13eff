/*
 * Tests of Rules::CAlert, which builds an alert's title, body, buttons and check boxes from XML or
 * from a stock alert ID. Through the callback it returns, CAlert turns the player's answer into
 * action messages on the rules broadcaster. Recorder registers with that broadcaster for its whole
 * life and copies each action message, so a test can read back, in order, what an answer sent.
 * RuleAlert clears the stock items in TearDown, so one test's stock definitions do not reach later
 * tests.
 */
#include "RulesFixture.h"

#include "Rules/CAlert.h"
#include "Rules/CGameRulesLoader.h"
#include "Rules/CRulesMsgBroadcaster.h"

#include "NListener.h"

#include <string>
#include <vector>

namespace RulesAlertTests
{
using Rules::CActionMsgData;
using Rules::CAlert;

class Recorder : public NListener
{
  public:
    Recorder() { Rules::CRulesMsgBroadcaster::GetMsgBroadcaster()->AddListener(this); }
    ~Recorder() override { Rules::CRulesMsgBroadcaster::GetMsgBroadcaster()->RemoveListener(this); }
    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        // Other messages are ignored. The action data is copied so tests can read it after the
        // broadcast returns.
        if (message == Rules::kRulesMsgAction)
            mSent.push_back(*static_cast<const CActionMsgData*>(param));
    }
    std::vector<std::string> Identifiers() const
    {
        std::vector<std::string> ids;
        for (const CActionMsgData& action : mSent)
            ids.push_back(action.mIdentifier.GetStdString());
        return ids;
    }
    std::vector<CActionMsgData> mSent;
};

class RuleAlert : public RulesFixture
{
  protected:
    void TearDown() override
    {
        Rules::CGameRulesLoader::ClearStockItems();
        RulesFixture::TearDown();
    }
    // Answers the alert as the player would; true when it is to be shown again.
    static bool Answer(CAlert& alert, int result) { return alert.GetCallBack()(&alert, result); }

    // A member, so it is already listening before any test body runs.
    Recorder mRecorder;
};

TEST_F(RuleAlert, WithoutButtonsOneOKThatDoesNothing)
{
    // With no buttons, one "OK" button with value 5 is made. Answering it sends no action.
    CAlert alert(Parse("<alert><uuid>u1</uuid><title>T</title><body>B</body></alert>"));
    ASSERT_EQ(alert.GetButtons().size(), 1u);
    EXPECT_EQ(alert.GetButtons()[0].title, "OK");
    EXPECT_EQ(alert.GetButtons()[0].value, 5);
    EXPECT_EQ(alert.GetAlertMessage(), "T");
    EXPECT_EQ(alert.GetExplanation(), "B");
    EXPECT_FALSE(Answer(alert, 5));
    EXPECT_TRUE(mRecorder.mSent.empty());
    EXPECT_FALSE(alert.GetAppShouldQuit());
    // No check box: the answer is recorded under the game key.
    EXPECT_TRUE(CVodirGameProperties::Get()->GetRegistryBoolean("SpecificationAlerts\\u1"));
}

TEST_F(RuleAlert, SettingThenQuitSendsTheSettingAndQuits)
{
    CAlert alert(Parse("<alert><buttons><default><label>Go</label>"
                       "<action id='setting'><param name='name'>A</param></action><action id='quit'/>"
                       "</default><cancel><action id='relaunch'/></cancel></buttons></alert>"));
    ASSERT_EQ(alert.GetButtons().size(), 2u);
    // The cancel button takes value 6, next to the default button's 5.
    EXPECT_EQ(alert.GetButtons()[1].value, 6);
    // The default button's actions run in order. The setting action is broadcast, while quit is
    // not broadcast and only sets GetAppShouldQuit.
    EXPECT_FALSE(Answer(alert, 5));
    EXPECT_EQ(mRecorder.Identifiers(), std::vector<std::string>{"setting"});
    EXPECT_TRUE(alert.GetAppShouldQuit());
    // An answer that is no button's value runs the default button.
    EXPECT_FALSE(Answer(alert, 42));
    EXPECT_TRUE(alert.GetAppShouldQuit());
    // The quit flag from the first answer stays set while the cancel button's relaunch is
    // broadcast.
    EXPECT_FALSE(Answer(alert, 6));
    EXPECT_EQ(mRecorder.Identifiers().back(), "relaunch");
    EXPECT_TRUE(alert.GetAppShouldQuit());
}

TEST_F(RuleAlert, CheckBoxActionsFollowTheTickUnlessTheDialogStaysOpen)
{
    const NXMLNode* element = Parse(
        "<alert><uuid>u2</uuid><buttons>"
        "<default><action id='link'><param name='keepdialogopen'>1</param></action></default>"
        "<cancel/></buttons><checkbox><label>Don't ask</label><defchecked>1</defchecked>"
        "<action id='setting'><param name='value'>whatever</param></action><action id='link'/></checkbox></alert>");
    CAlert alert(element);
    ASSERT_EQ(alert.GetCheckboxes().size(), 1u);
    EXPECT_TRUE(alert.GetCheckboxState(0));

    // keepdialogopen on the default button's action makes the callback return true. The check
    // box's actions are then skipped for that answer.
    EXPECT_TRUE(Answer(alert, 5)); // shown again, check box not acted on
    EXPECT_EQ(mRecorder.Identifiers(), std::vector<std::string>{"link"});

    mRecorder.mSent.clear();
    EXPECT_FALSE(Answer(alert, 6));
    // A closing answer runs the check box's actions after the button's. The setting action's value
    // is replaced by the tick state, "1", whatever the XML gave.
    EXPECT_EQ(mRecorder.Identifiers(), (std::vector<std::string>{"setting", "link"}));
    EXPECT_EQ(mRecorder.mSent[0].GetParameter("value"), "1");

    mRecorder.mSent.clear();
    alert.SetCheckboxValue(0, false);
    // Unticked, the setting action is still sent with "0", but the link action is not.
    EXPECT_FALSE(Answer(alert, 6));
    EXPECT_EQ(mRecorder.Identifiers(), std::vector<std::string>{"setting"});
    EXPECT_EQ(mRecorder.mSent[0].GetParameter("value"), "0");
    // With a check box the answer is the check box's business.
    EXPECT_FALSE(Has("SpecificationAlerts\\u2"));
}

TEST_F(RuleAlert, TranslationsFollowTheHostLanguage)
{
    const struct
    {
        const char* titles;
        const char* language;
        const char* expected;
    } cases[] = {
        {"<title xml:lang='en'>E</title><title xml:lang='fr'>F</title>", "fr_CA", "F"},
        {"<title xml:lang='en'>E</title><title xml:lang='fr'>F</title>", "de", "E"},
        {"<title xml:lang='pt-BR'>P</title><title xml:lang='pt'>Q</title>", "pt_BR", "P"},
        {"<title xml:lang='sv'>S</title><title xml:lang='da'>D</title>", "de", "D"},
    };
    for (const auto& test : cases)
    {
        // Cases: a regional fr_CA falls back to fr, and a host language with no title falls back
        // to English. pt_BR prefers the exact region over pt. With neither the host language nor
        // English present, the 'da' title is chosen over the earlier 'sv' one.
        mHost.mLanguage = test.language;
        CAlert alert(Parse((std::string("<alert>") + test.titles + "</alert>").c_str()));
        EXPECT_EQ(alert.GetAlertMessage(), test.expected) << test.language;
    }
}

TEST_F(RuleAlert, ActionParameters)
{
    CAlert alert(Parse("<alert><uuid>U</uuid><buttons><default><action id='a'>"
                       "<param name='key'>#{setupregistrykey}/Video/Mode</param>"
                       "<param name='url' xml:lang='EN'>e</param><param name='url'>plain</param>"
                       "<param name=''>skipped</param><param name='id'>#{uuid}</param>"
                       "</action></default></buttons>"
                       "<checkbox><action id='b'><param name='id'>#{uuid}</param></action></checkbox></alert>"));
    // Ticked, so the check box's action runs too.
    alert.SetCheckboxValue(0, true);
    Answer(alert, 5);
    ASSERT_EQ(mRecorder.mSent.size(), 2u);
    const CActionMsgData& button = mRecorder.mSent[0];
    // #{setupregistrykey} expands to kRulesTestKey, and the forward slashes become backslashes.
    EXPECT_EQ(button.GetParameter("key"), NString(kRulesTestKey) + "\\Video\\Mode");
    // A parameter with xml:lang has the language appended to its name in lower case: url plus EN
    // gives urlen.
    EXPECT_EQ(button.GetParameter("urlen"), "e");
    EXPECT_EQ(button.GetParameter("url"), "plain");
    EXPECT_EQ(button.GetParameter("id"), ""); // buttons have no UUID
    // The parameter with an empty name is dropped, leaving key, urlen, url and id.
    EXPECT_EQ(button.GetParameters().size(), 4u);
    // #{uuid} expands to the alert's UUID inside check box actions, but to empty inside button
    // actions.
    EXPECT_EQ(mRecorder.mSent[1].GetParameter("id"), "U");
}

TEST_F(RuleAlert, ReplacementsIgnoreCaseButSpareLabels)
{
    CAlert alert(Parse("<alert><title>x</title><body>the game crashes</body><buttons><default>"
                       "<label>game</label><action id='link'><param name='url'>game.html</param></action>"
                       "</default></buttons><replace><from>GAME</from><to xml:lang='en'>city</to></replace></alert>"));
    // The replacement matches regardless of case in the body and in action parameters, but button
    // labels are left alone.
    EXPECT_EQ(alert.GetExplanation(), "the city crashes");
    EXPECT_EQ(alert.GetButtons()[0].title, "game");
    Answer(alert, 5);
    EXPECT_EQ(mRecorder.mSent.at(0).GetParameter("url"), "city.html");
}

TEST_F(RuleAlert, StockAlertsButtonsAndCheckBoxes)
{
    Rules::CGameRulesLoader::GetStockItems(Rules::kStockAlert)
        ->SetItem("S", Parse("<stockalert><title>Hello NAME</title><buttons><default stock_id='Yes'/>"
                             "<cancel stock_id='Missing'/></buttons>"
                             "<checkbox stock_id='Never'><label xml:lang='en'>Mine</label>"
                             "<action id='own'/></checkbox></stockalert>"));
    Rules::CGameRulesLoader::GetStockItems(Rules::kStockButton)
        ->SetItem("Yes", Parse("<stockbutton><label>Yes</label><action id='yes'/></stockbutton>"));
    Rules::CGameRulesLoader::GetStockItems(Rules::kStockCheckbox)
        ->SetItem("Never", Parse("<stockcheckbox><label xml:lang='en'>Stock</label><defchecked>1</defchecked>"
                                 "<action id='stock'/></stockcheckbox>"));
    // The replacement name to Ann reaches the upper-case NAME in the stock title.
    CAlert alert("S", {{"name", "Ann"}});
    EXPECT_EQ(alert.GetAlertMessage(), "Hello Ann");
    ASSERT_EQ(alert.GetButtons().size(), 2u);
    EXPECT_EQ(alert.GetButtons()[0].title, "Yes");
    // The cancel button's stock ID has no stock entry, so it becomes a plain "OK" button.
    EXPECT_EQ(alert.GetButtons()[1].title, "OK");
    // The alert's own label overrides the stock one, while the ticked default comes from the stock
    // check box.
    EXPECT_EQ(alert.GetCheckboxText(0), "Mine");
    EXPECT_TRUE(alert.GetCheckboxState(0));
    Answer(alert, 5);
    // The button's action runs first, then the stock check box's action, then the alert's own.
    EXPECT_EQ(mRecorder.Identifiers(), (std::vector<std::string>{"yes", "stock", "own"}));

    CAlert unknown(Parse("<alert stock_id='Nope'><uuid>z</uuid></alert>"));
    EXPECT_EQ(unknown.GetAlertMessage(), "[ERROR] Invalid Stock ID Nope!");
    EXPECT_EQ(unknown.GetExplanation(), "Fixitfixitfixit!");
    ASSERT_EQ(unknown.GetButtons().size(), 1u);
    // An unknown stock ID gives fixed error texts and one button with no callback, so this alert
    // is never answered.
    EXPECT_FALSE(unknown.GetCallBack());
}
} // namespace RulesAlertTests
