/*
 * Checks CRuleList and CRule: a gameinfo document is parsed into rules, which are evaluated
 * against the fixture's machine and the registry. Evaluate follows the loader's start-up order:
 * Process, then the forced settings, then the controller settings. The tests cover forced and
 * ordinary writes and their order, the "SeenSpecificationAlertUUID" record that makes a rule apply
 * in full only once, conditions, ignore_if_set, alerts answered at once by the fixture's alert
 * manager, quit actions, per-renderer copies, retest, initial copies, reset, controller counting
 * and limits on deletion. ActionRecorder listens on the rules broadcaster to capture the actions
 * an alert button runs.
 */
#include "RulesFixture.h"

#include "Core/CVodirGPU.h"
#include "Rules/CActionMsgData.h"
#include "Rules/CRuleList.h"
#include "Rules/CRulesMsgBroadcaster.h"

#include "NListener.h"

#include <string>

namespace RulesListTests
{
using Rules::CRule;
using Rules::CRuleList;

class RuleList : public RulesFixture
{
  protected:
    // Parse keeps the document alive in the fixture for the whole test, so the list can be built
    // straight from the returned node.
    CRuleList List(const char* xml) { return CRuleList(Parse(xml)); }
    // One start-up evaluation as the loader runs it.
    bool Evaluate(const CRuleList& list)
    {
        // Process returns false when the list must stop, as after a quit action. The two setting
        // passes below run whatever it returns.
        const bool carryOn = list.Process(mMachine);
        list.DoForcedSettings(mMachine);
        list.DoControllerSettings();
        return carryOn;
    }
    static void Write(const char* name, int value)
    {
        SetBrixRegistryInt32(kRulesTestKey, name, value, HKEY_CURRENT_USER);
    }
};

class ActionRecorder : public NListener
{
  public:
    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        // Only action messages are kept; their parameter is read as CActionMsgData, and
        // identifiers are recorded in the order they are broadcast.
        if (message == Rules::kRulesMsgAction)
            mActions.push_back(
                static_cast<const Rules::CActionMsgData*>(param)->GetIdentifier().GetStdString());
    }
    std::vector<std::string> mActions;
};

// X: a forced 1 in the first spec survives an ordinary 2 in a later spec. Y: the regkey value 3
// and the setting 4 in the same spec are written in document order, so Y ends as 4.
TEST_F(RuleList, ForcedValueWinsAndLaterWritesWin)
{
    const CRuleList list = List("<gameinfo><date>20240101</date>"
                                "<spec><regkey><value name='X' force='true'>1</value></regkey></spec>"
                                "<spec><regkey><value name='X'>2</value><value name='Y'>3</value></regkey>"
                                "<setting><name>Y</name><value>4</value></setting></spec></gameinfo>");
    EXPECT_EQ(list.GetDate(), "20240101");
    ASSERT_EQ(list.GetRules().size(), 2u);
    EXPECT_TRUE(Evaluate(list));
    EXPECT_EQ(ReadInt("X"), 1);
    EXPECT_EQ(ReadInt("Y"), 4);
}

// The first evaluation writes everything, deletes Old and records SeenSpecificationAlertUUIDu1 =
// 1. On the second, only the forced value is rewritten; Plain keeps 9 and Old is neither deleted
// again nor recreated.
TEST_F(RuleList, AppliedInFullOnceThenForcedOnly)
{
    const CRuleList list =
        List("<gameinfo><spec><uuid>u1</uuid>"
             "<regkey><value name='Forced' force='true'>1</value><value name='Plain'>2</value></regkey>"
             "<delete-reg path='Software\\Vodir\\RulesTest\\Setup'><value name='Old'/></delete-reg></spec>"
             "</gameinfo>");
    Write("Old", 5);
    EXPECT_TRUE(Evaluate(list));
    EXPECT_EQ(ReadInt("Plain"), 2);
    EXPECT_FALSE(Has("Old"));
    EXPECT_EQ(ReadInt("SeenSpecificationAlertUUIDu1"), 1);

    Write("Forced", 9);
    Write("Plain", 9);
    Write("Old", 5);
    EXPECT_TRUE(Evaluate(list));
    EXPECT_EQ(ReadInt("Forced"), 1);
    EXPECT_EQ(ReadInt("Plain"), 9);
    EXPECT_EQ(ReadInt("Old"), 5);
}

// With its third argument true, Process reports that the rule would apply but writes, deletes and
// records nothing. Once Skip is set, ignore_if_set makes Check and Process fail, and even the
// forced A is not written by a full evaluation.
TEST_F(RuleList, CheckOnlyAndIgnoredWriteNothing)
{
    const CRuleList list = List("<gameinfo><spec><uuid>u</uuid><ignore_if_set>Skip</ignore_if_set>"
                                "<regkey><value name='A' force='true'>1</value></regkey>"
                                "<delete-reg><value name='Keep'/></delete-reg></spec></gameinfo>");
    const CRule& rule = list.GetRules().front();
    Write("Keep", 1);
    EXPECT_TRUE(rule.Process(mMachine, CRule::kProcessNormal, true));
    EXPECT_FALSE(Has("A"));
    EXPECT_TRUE(Has("Keep"));
    EXPECT_FALSE(Has("SeenSpecificationAlertUUIDu"));

    Write("Skip", 1);
    EXPECT_FALSE(rule.Check(mMachine));
    EXPECT_FALSE(rule.Process(mMachine, CRule::kProcessNormal, true));
    EXPECT_TRUE(Evaluate(list));
    EXPECT_FALSE(Has("A"));
    EXPECT_TRUE(Has("Keep"));
}

TEST_F(RuleList, ConditionsDecide)
{
    // RAM is 1 GiB, so the first spec's condition fails and its force does not override that. The
    // second spec needs less than 2G and an empty OS_name; the property is missing, so the empty
    // is matches, as in the condition tests.
    mMachine.SetNumber("RAM", 1ull << 30);
    const CRuleList list =
        List("<gameinfo><spec><conditions><RAM><more>2G</more></RAM></conditions>"
             "<setting><name>Big</name><value>1</value><force/></setting></spec>"
             "<spec><conditions><RAM><less>2G</less></RAM><OS_name><is/></OS_name></conditions>"
             "<setting><name>Small</name><value>1</value></setting></spec></gameinfo>");
    EXPECT_TRUE(Evaluate(list));
    EXPECT_FALSE(Has("Big"));
    EXPECT_EQ(ReadInt("Small"), 1);
}

TEST_F(RuleList, AlertShownUntilAnswered)
{
    // The alert manager answers each alert at once with button 5. The rule with uuid w records
    // that answer under SpecificationAlerts\w. The rule without a uuid has nothing to remember its
    // answer by.
    const CRuleList list = List("<gameinfo><spec><uuid>w</uuid><alert><title>Warning</title></alert>"
                                "<regkey><value name='A'>1</value></regkey></spec>"
                                "<spec><alert/><regkey><value name='B'>1</value></regkey></spec></gameinfo>");
    EXPECT_TRUE(Evaluate(list));
    ASSERT_EQ(mAlerts.mShown.size(), 2u);
    EXPECT_EQ(mAlerts.mShown[0], "w");
    EXPECT_TRUE(
        GetBrixRegistryBoolean(NString(kRulesTestKey) + "\\SpecificationAlerts", "w", HKEY_CURRENT_USER));

    // Answered: only the rule without uuid shows again, applying in full each time.
    Write("A", 7);
    Write("B", 7);
    EXPECT_TRUE(Evaluate(list));
    EXPECT_EQ(mAlerts.mShown.size(), 3u);
    EXPECT_EQ(ReadInt("A"), 7);
    EXPECT_EQ(ReadInt("B"), 1);
}

// The default button's actions run in order: "setting" is broadcast, then "quit" stops the list.
// Process returns false, and the later spec never writes After.
TEST_F(RuleList, QuitStopsTheList)
{
    ActionRecorder recorder;
    Rules::CRulesMsgBroadcaster::GetMsgBroadcaster()->AddListener(&recorder);
    const CRuleList list = List("<gameinfo><spec><uuid>q</uuid><alert><buttons><default><action "
                                "id='setting'><param name='name'>S</param>"
                                "</action><action id='quit'/></default></buttons></alert></spec>"
                                "<spec><regkey><value name='After'>1</value></regkey></spec></gameinfo>");
    EXPECT_FALSE(list.Process(mMachine));
    // The listener is removed before the recorder on the stack goes out of scope.
    Rules::CRulesMsgBroadcaster::GetMsgBroadcaster()->RemoveListener(&recorder);
    EXPECT_EQ(recorder.mActions, std::vector<std::string>{"setting"});
    EXPECT_FALSE(Has("After"));
}

TEST_F(RuleList, PerRendererCopiesRecordTheirGPU)
{
    // The list is copied by reference because per-renderer expansion is checked against its size.
    const std::vector<const CVodirGPU*>& gpus = CVodirGPU::GetGPUList();
    const CVodirGPU* current = CVodirGPU::GetCurrentGPU();
    const CRuleList list = List("<gameinfo><spec><uuid>r</uuid><per-renderer/>"
                                "<conditions><GPU_vendor><is>apple</is></GPU_vendor></conditions>"
                                "<regkey><value name='PerGPU'>1</value></regkey></spec></gameinfo>");
    // per-renderer yields one rule per GPU in the list. Each copy's record name is suffixed with
    // that GPU's ident, and evaluation leaves the current GPU as it was.
    ASSERT_EQ(list.GetRules().size(), gpus.size());
    EXPECT_TRUE(Evaluate(list));
    EXPECT_EQ(ReadInt("PerGPU"), 1);
    EXPECT_TRUE(Has(("SeenSpecificationAlertUUIDr" + gpus.front()->ident.GetStdString()).c_str()));
    EXPECT_EQ(CVodirGPU::GetCurrentGPU(), current);
}

// Rule b's retest names a, so evaluating the second list applies a again although it was already
// applied, restoring A from 5 to 1.
TEST_F(RuleList, RetestMakesAnotherRuleApplyAgain)
{
    const CRuleList first =
        List("<gameinfo><spec><uuid>a</uuid><regkey><value name='A'>1</value></regkey></spec>"
             "</gameinfo>");
    EXPECT_TRUE(Evaluate(first));
    Write("A", 5);
    const CRuleList second =
        List("<gameinfo><spec><uuid>b</uuid><retest>a</retest></spec>"
             "<spec><uuid>a</uuid><regkey><value name='A'>1</value></regkey></spec></gameinfo>");
    EXPECT_TRUE(Evaluate(second));
    EXPECT_EQ(ReadInt("A"), 1);
    // "b" was applied, so its retest is not written again and "a" stays applied.
    Write("A", 5);
    EXPECT_TRUE(Evaluate(second));
    EXPECT_EQ(ReadInt("A"), 5);
}

TEST_F(RuleList, InitialCopies)
{
    // The language chooses between the xml:lang children of the string value below.
    mHost.mLanguage = "de";
    const CRuleList list =
        List("<gameinfo><spec><regkey copyInitial='TRUE'>"
             "<value name='F' force='true'>3</value>"
             "<value name='T' type='string' force='false'><value xml:lang='de'>Hallo</value>"
             "<value xml:lang='en'>Hello</value>own</value></regkey></spec></gameinfo>");
    // copyInitial adds a "_initial" copy after each value with the same force flag, giving F,
    // F_initial, T, T_initial. T takes the "de" text "Hallo", while T_initial takes the element's
    // own text "own".
    const std::vector<Rules::CRegistrySetting>& settings = list.GetRules().front().GetSettings();
    ASSERT_EQ(settings.size(), 4u);
    EXPECT_EQ(settings[1].GetName(), "F_initial");
    EXPECT_TRUE(settings[1].IsForced());
    EXPECT_EQ(settings[2].GetRegistryValue().GetString(), "Hallo");
    EXPECT_EQ(settings[3].GetName(), "T_initial");
    EXPECT_FALSE(settings[3].IsForced());
    EXPECT_EQ(settings[3].GetRegistryValue().GetString(), "own");
}

// ResetToDefaults applies again only the rule marked resettable (R back to 1, N stays 7), and does
// not show its alert again.
TEST_F(RuleList, ResetAppliesResettableRulesAgain)
{
    const CRuleList list =
        List("<gameinfo>"
             "<spec><uuid>r</uuid><resettable/><alert/><regkey><value name='R'>1</value></regkey></spec>"
             "<spec><uuid>n</uuid><regkey><value name='N'>1</value></regkey></spec></gameinfo>");
    EXPECT_TRUE(Evaluate(list));
    EXPECT_EQ(mAlerts.mShown.size(), 1u);
    Write("R", 7);
    Write("N", 7);
    list.ResetToDefaults(mMachine);
    EXPECT_EQ(ReadInt("R"), 1);
    EXPECT_EQ(ReadInt("N"), 7);
    EXPECT_EQ(mAlerts.mShown.size(), 1u);
}

// The condition <or/> always fails, yet the controller counter still advances on each evaluation:
// two evaluations give 2.
TEST_F(RuleList, ControllerCountsEveryEvaluation)
{
    const CRuleList list = List("<gameinfo><spec><uuid>c</uuid><conditions><or/></conditions>"
                                "<controller><first>1</first></controller></spec></gameinfo>");
    Evaluate(list);
    Evaluate(list);
    EXPECT_EQ(GetBrixRegistryInt32(NString(kRulesTestKey) + "\\SpecificationController",
                                   "SpecificationControllerIDc", HKEY_CURRENT_USER),
              2);
}

// The delete with an empty key name is refused, so the unrelated Software\Other is untouched. A
// named subkey under the test key is deleted.
TEST_F(RuleList, DeletionsNeedAKeyBelowTheRoot)
{
    SetBrixRegistryInt32("Software\\Other", "Keep", 1, HKEY_CURRENT_USER);
    SetBrixRegistryInt32(NString(kRulesTestKey) + "\\Old", "V", 1, HKEY_CURRENT_USER);
    const CRuleList list =
        List("<gameinfo><spec><delete-reg><key name=''/></delete-reg>"
             "<delete-reg path='Software\\Vodir\\RulesTest\\Setup'><key name='Old'/></delete-reg>"
             "</spec></gameinfo>");
    EXPECT_TRUE(Evaluate(list));
    EXPECT_TRUE(Brixwin::HasBrixRegistryValue("Software\\Other", "Keep", HKEY_CURRENT_USER));
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(NString(kRulesTestKey) + "\\Old", "V", HKEY_CURRENT_USER));
}

TEST_F(RuleList, EmptyWithoutGameinfo)
{
    // A null root gives an empty list with no date, and evaluating it carries on.
    const CRuleList list(nullptr);
    EXPECT_TRUE(list.GetDate().IsEmpty());
    EXPECT_TRUE(list.GetRules().empty());
    EXPECT_TRUE(Evaluate(list));
}
} // namespace RulesListTests
