/*
 * Checks the HTML summary that CRulesSummaryHTMLCreator makes from a CRuleList evaluated against
 * the fixture's machine, and the one-line condition texts from CCondition. Each rule becomes a
 * heading marked PASSED in green or FAILED in red, followed by its conditions in bordered boxes,
 * green where they hold and red where they fail, its registry settings, and notes for alerts,
 * ignore_if_set and resettable. A parse status that carries an error gives an error paragraph in
 * place of the rules. kHeader is the fixed style block every page starts with, so whole pages can
 * be compared as strings.
 */
#include "RulesFixture.h"

#include "Registry/CVodirBrixRegistry.h"
#include "Rules/CCondition.h"
#include "Rules/CRuleList.h"
#include "Rules/CRulesSummaryHTMLCreator.h"

namespace RulesSummaryTests
{
using Rules::CCondition;
using Rules::CRuleList;
using Rules::CRulesSummaryHTMLCreator;

// Every page opens with this exact text; the expected pages below are built by appending to it.
const char* const kHeader =
    "<html><style type=\"text/css\">.listBorderRed{margin:10px; padding:4px; border: 2px solid red; "
    "font-weight: "
    "bold;}.listBorderGreen{margin:10px; padding:4px; border: 2px solid green; font-weight: normal;}"
    ".noBorder{border:none;}.opCond{font-weight: normal;}</style><body style = \"font-family:sans-serif\">";

class RulesSummary : public RulesFixture
{
};

TEST_F(RulesSummary, ParseErrorNamesTheErrorAndLine)
{
    NXMLStatus status;
    // The unterminated DOCTYPE makes decoding fail, and the failing status is then handed to the
    // summary.
    EXPECT_EQ(NXMLEncoder::Decode(NString("<?xml version='1.0'?>\n<!DOCTYPE gameinfo\n<gameinfo/>"), &status),
              nullptr);
    const CRuleList list(Parse("<gameinfo><spec/></gameinfo>"));
    // A status with an error lists only the error, with its name and position, and no rules.
    const NString html = CRulesSummaryHTMLCreator(mMachine).GetTextAsHTML(&list, "Title", "Intro", status);
    EXPECT_EQ(html,
              NString(kHeader) +
                  "<h1>Title</h1><h3 style = \"color:red\">Errors (FAILED)</h3>"
                  "<p>NXMLError: error kNXMLErrSyntax at line 3 (column 0, offset 41)</p></body></html>");
    // Code 41 maps to the kNXMLErrUnknown name, while 42 has no name and yields an empty string.
    EXPECT_EQ(CRulesSummaryHTMLCreator::GetXMLErrorName(41), "kNXMLErrUnknown");
    EXPECT_EQ(CRulesSummaryHTMLCreator::GetXMLErrorName(42), "");
    EXPECT_EQ(CRulesSummaryHTMLCreator::GetXMLErrorName(kNXMLErrTooDeep), "kNXMLErrTooDeep");
}

TEST_F(RulesSummary, RulesWithTheirConditionsAndSettings)
{
    // 3 GiB is more than 2G, so the RAM condition holds.
    mMachine.SetNumber("RAM", 3ull << 30);
    const CRuleList list(
        Parse("<gameinfo>"
              "<spec><uuid>u</uuid><conditions><RAM><more>2G</more></RAM><or/></conditions>"
              "<regkey><value name='A'>1</value></regkey></spec>"
              "<spec><alert stock_id='S'/><ignore_if_set>Skip</ignore_if_set><resettable/></spec>"
              "</gameinfo>"));
    // The intro is wrapped in its own paragraph even when it already holds markup.
    const NString html =
        CRulesSummaryHTMLCreator(mMachine).GetTextAsHTML(&list, "T", "<p>I</p>", NXMLStatus());
    // The first rule fails because its empty or group is red; the second has no uuid and is titled
    // by its alert's stock id.
    EXPECT_EQ(
        html,
        NString(kHeader) +
            "<h1>T</h1><p><p>I</p></p>"
            "<h3 style = \"color:red\">u (FAILED)</h3><b>Conditions</b><br>"
            "<div class = \"listBorderGreen\"><div style = \"color:green\">RAM <i>is</i> <i>more than</i> "
            "2048MB </div></div>"
            "<div class = \"listBorderRed\"><div style = \"color:red\"></div></div>"
            "<b>RegistrySettings</b><br>A: 1<br><br><br>"
            "<h3 style = \"color:green\">S (PASSED)</h3><b>Conditions</b><br>"
            "<div style = \"color:black\">No conditions for this rule.</div>"
            "<b>RegistrySettings</b><br>No registry settings.<br>"
            "This rule has an alert: S<br>This rule is ignored if Skip is set.<br>"
            "This rule is resettable.<br><br><br></body></html>");
}

TEST_F(RulesSummary, ConditionTexts)
{
    // Several operators under one name are joined by and; version numbers show three parts, with a
    // lone number taken as the lowest; sizes show in megabytes, dates as day/month/year and list
    // items comma-separated.
    const struct
    {
        const char* xml;
        const char* text;
    } cases[] = {
        {"<OS_version><less><major>13</major></less><more>1</more></OS_version>",
         "OS_version <i>is</i> <i>less than</i> 13.0.0 <i>and</i> <i>more than</i> 0.0.1 "},
        {"<Date><equal><Year>2020</Year><Month>6</Month><Day>2</Day></equal></Date>",
         "Date <i>is</i> <i>equals</i> 02/06/2020 "},
        {"<VRAM><more_or_equal>1G</more_or_equal></VRAM>",
         "VRAM <i>is</i> <i>more than or equal to</i> 1024MB "},
        {"<Cores><less_or_equal>4</less_or_equal></Cores>",
         "Cores <i>is</i> <i>less than or equal to</i> 4 "},
        {"<L><list_contains>1 2</list_contains></L>", "L <i>contains</i> 1, 2"},
        {"<OS_name><is>iOS</is><contains>O</contains></OS_name>", "OS_name <i>is</i> iOS<i>contains</i> O"},
        {"<OS_name><string_less>z</string_less></OS_name>", "OS_name <i>lexographically less than</i> z"},
        {"<Retina><have_not/></Retina>", "Don't have Retina"},
        {"<Retina/>", "Retina"},
        {"<and/>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCondition(Parse(c.xml), true).GetSummaryTextOfLeafCondition(), c.text) << c.xml;
}

TEST_F(RulesSummary, GroupsJoinTheirMembers)
{
    // Retina holds and Tablet does not, so the or group is green with one green and one red member
    // and a black OR between them.
    mMachine.SetFlag("Retina");
    const CRuleList list(Parse("<gameinfo><spec><conditions><or><Retina/><Tablet><have/></Tablet></or>"
                               "</conditions></spec></gameinfo>"));
    const NString html = CRulesSummaryHTMLCreator(mMachine).GetTextAsHTML(&list, "T", "I", NXMLStatus());
    EXPECT_TRUE(
        html.Contains("<div class = \"listBorderGreen\"><div class = \"listBorderGreen\"><div style = "
                      "\"color:green\">Retina</div></div><div style = \"color:black\"><div "
                      "class=\"opCond\">OR</div></div><div class = \"listBorderRed\"><div style = "
                      "\"color:red\">Have Tablet</div></div><div style = \"color:green\"></div></div>"))
        << html.GetUTF8();
}

TEST_F(RulesSummary, WrittenBesideTheRegistry)
{
    // A rule with nothing to name it is called Unnamed Rule, and the page gets a fixed title and
    // introduction.
    const CRuleList list(Parse("<gameinfo><spec/></gameinfo>"));
    list.WriteSummaryOfRulesToHtmlFile(mMachine, NXMLStatus());
    const NFile file = Brixwin::GetBrixRegistryLocation()
                           .GetChild("SpecificationsSummary")
                           .GetChild("SpecificationsSummary.html");
    const std::string text = Text(file.GetData());
    EXPECT_EQ(text.rfind("<html>", 0), 0u);
    EXPECT_NE(text.find("<h1>Specifications Summary</h1><p><p>This is a summary"), std::string::npos);
    EXPECT_NE(text.find("Unnamed Rule (PASSED)"), std::string::npos);
}
} // namespace RulesSummaryTests
