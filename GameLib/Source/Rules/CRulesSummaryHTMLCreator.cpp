/*
 * Assembles the summary by appending fragments to mHTML: header, title, then either the XML error
 * or the introduction with each rule's block. Rules and conditions call back into
 * AddSingleRuleText, AddSingleConditionText and AddLeafConditionText. Those test each item against
 * mMachine to pick green or red. mHTML is never cleared, so a second GetTextAsHTML call appends to
 * the first document.
 */
#include "Rules/CRulesSummaryHTMLCreator.h"

#include "Rules/CCondition.h"
#include "Rules/CRule.h"
#include "Rules/CRuleList.h"

namespace Rules
{
namespace
{
// The parser's error numbers 1 to 40 in order, then 41 for an unknown error.
const char* const kXMLErrorNames[] = {
    "kNXMLErrNoMemory",
    "kNXMLErrSyntax",
    "kNXMLErrNoElements",
    "kNXMLErrInvalidToken",
    "kNXMLErrUnclosedToken",
    "kNXMLErrPartialChar",
    "kNXMLErrTagMismatch",
    "kNXMLErrDuplicateAttribute",
    "kNXMLErrJunkAfterDocElement",
    "kNXMLErrParamEntityRef",
    "kNXMLErrUndefinedEntity",
    "kNXMLErrRecursiveEntityRef",
    "kNXMLErrAsyncEntity",
    "kNXMLErrBadCharRef",
    "kNXMLErrBinaryEntityRef",
    "kNXMLErrAttributeExternalEntityRef",
    "kNXMLErrMisplacedXmlPi",
    "kNXMLErrUnknownEncoding",
    "kNXMLErrIncorrectEncoding",
    "kNXMLErrUnclosedCdataSection",
    "kNXMLErrExternalEntityHandling",
    "kNXMLErrNotStandalone",
    "kNXMLErrUnexpectedState",
    "kNXMLErrEntityDeclaredInPe",
    "kNXMLErrFeatureRequiresXmlDtd",
    "kNXMLErrCantChangeFeatureOnceParsing",
    "kNXMLErrUnboundPrefix",
    "kNXMLErrUndeclaringPrefix",
    "kNXMLErrIncompletePe",
    "kNXMLErrXmlDecl",
    "kNXMLErrTextDecl",
    "kNXMLErrPublicid",
    "kNXMLErrSuspended",
    "kNXMLErrNotSuspended",
    "kNXMLErrAborted",
    "kNXMLErrFinished",
    "kNXMLErrSuspendPe",
    "kNXMLErrReservedPrefixXml",
    "kNXMLErrReservedPrefixXmlNs",
    "kNXMLErrReservedNamespaceURI",
    "kNXMLErrUnknown",
};
// The count keeps the table aligned with the 1-to-41 range tested in GetXMLErrorName.
static_assert(std::size(kXMLErrorNames) == 41);

NString SignedDecimal(int64_t value)
{
    return NString(std::to_string(value));
}
} // namespace

NString CRulesSummaryHTMLCreator::GetXMLErrorName(int64_t code)
{
    // This code is tested before the range, so it gets a name even though it is not in the table.
    if (code == kNXMLErrTooDeep)
        return "kNXMLErrTooDeep";
    if (code < 1 || code > int64_t(std::size(kXMLErrorNames)))
        return NString();
    // Codes are one-based: 2 gives index 1, "kNXMLErrSyntax", and 41 gives "kNXMLErrUnknown",
    // while 0 or 42 give an empty name.
    return kXMLErrorNames[code - 1];
}

NString CRulesSummaryHTMLCreator::GetTextAsHTML(const CRuleList* list, const NString& title,
                                                const NString& introduction, const NXMLStatus& status)
{
    AddHTMLHeader();
    AddH1Title(title);
    // A parse error replaces both the introduction and the rules.
    if (status.theError != 0)
    {
        AddH3TitleRed("Errors");
        AddParagraph("NXMLError: error " + GetXMLErrorName(status.theError) + " at line " +
                     SignedDecimal(status.theLine) + " (column " + SignedDecimal(status.theColumn) +
                     ", offset " + SignedDecimal(status.theOffset) + ")");
    }
    else
    {
        AddParagraph(introduction);
        if (list != nullptr)
            list->AddSingleRuleText(*this);
    }
    mHTML += "</body></html>";
    return mHTML;
}

void CRulesSummaryHTMLCreator::AddSingleRuleText(const CRule* rule)
{
    // Check re-evaluates the ignore flag and conditions against this creator's machine, so the
    // colour matches what Process would decide.
    if (rule->Check(mMachine))
        AddH3TitleGreen(rule->GetRuleTitle());
    else
        AddH3TitleRed(rule->GetRuleTitle());
    AddSmallFatTitle("Conditions");
    rule->AddSingleConditionText(*this);
    AddSmallFatTitle("RegistrySettings");
    rule->AddSingleRegistrySettingText(*this);
    // Notes that do not apply come back empty and are left out.
    for (const NString& text : {rule->GetAlertText(), rule->GetIgnoreText(), rule->GetResettableText()})
    {
        if (text.IsNotEmpty())
            AddSimpleBRLine(text);
    }
    mHTML += "<br><br>";
}

void CRulesSummaryHTMLCreator::AddSingleConditionText(const CCondition* condition, bool)
{
    // The block's colour comes from the condition's own test. The condition then writes its
    // contents inside the block, which may call back here and nest further blocks.
    mHTML +=
        condition->Test(mMachine) ? "<div class = \"listBorderGreen\">" : "<div class = \"listBorderRed\">";
    condition->AddSingleConditionText(*this);
    mHTML += "</div>";
}

void CRulesSummaryHTMLCreator::AddLeafConditionText(const CCondition* condition, const NString& text)
{
    // A null condition is the "No conditions" placeholder, drawn neutral.
    if (condition == nullptr)
        AddBlackListItem(text);
    else if (condition->Test(mMachine))
        AddGreenListItem(text);
    else
        AddRedListItem(text);
}

void CRulesSummaryHTMLCreator::AddNestedConditionText(const NString& text)
{
    AddBlackListItem(text);
}

void CRulesSummaryHTMLCreator::AddSingleRegistrySettingText(const NString& text)
{
    AddSimpleBRLine(text);
}

void CRulesSummaryHTMLCreator::AddHTMLHeader()
{
    // The classes listBorderRed and listBorderGreen are the ones AddSingleConditionText opens its
    // blocks with.
    mHTML += "<html><style type=\"text/css\">.listBorderRed{margin:10px; padding:4px; border: 2px solid red; "
             "font-weight: bold;}.listBorderGreen{margin:10px; padding:4px; border: 2px solid green; "
             "font-weight: normal;}.noBorder{border:none;}.opCond{font-weight: normal;}</style>"
             "<body style = \"font-family:sans-serif\">";
}

void CRulesSummaryHTMLCreator::AddH1Title(const NString& text)
{
    mHTML += "<h1>" + text + "</h1>";
}

void CRulesSummaryHTMLCreator::AddH3TitleGreen(const NString& text)
{
    mHTML += "<h3 style = \"color:green\">" + text + " (PASSED)</h3>";
}

void CRulesSummaryHTMLCreator::AddH3TitleRed(const NString& text)
{
    mHTML += "<h3 style = \"color:red\">" + text + " (FAILED)</h3>";
}

void CRulesSummaryHTMLCreator::AddParagraph(const NString& text)
{
    mHTML += "<p>" + text + "</p>";
}

void CRulesSummaryHTMLCreator::AddSmallFatTitle(const NString& text)
{
    mHTML += "<b>" + text + "</b><br>";
}

void CRulesSummaryHTMLCreator::AddSimpleBRLine(const NString& text)
{
    mHTML += text + "<br>";
}

void CRulesSummaryHTMLCreator::AddGreenListItem(const NString& text)
{
    mHTML += "<div style = \"color:green\">" + text + "</div>";
}

void CRulesSummaryHTMLCreator::AddRedListItem(const NString& text)
{
    mHTML += "<div style = \"color:red\">" + text + "</div>";
}

void CRulesSummaryHTMLCreator::AddBlackListItem(const NString& text)
{
    mHTML += "<div style = \"color:black\">" + text + "</div>";
}
} // namespace Rules
