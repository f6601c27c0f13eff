/*
 * Keeps speech grammars as dynamic top-level rules, each holding a list of phrases, and keeps the
 * framework recognizer's keyphrase lists in step with them. Grammars broadcast their state changes
 * and rule changes to the process-wide manager. The manager tracks an enabled list and an
 * exclusive list. When any grammar is exclusive, only the active rules of the first exclusive
 * grammar are loaded; otherwise the active rules of every enabled grammar are loaded. Rule state
 * handles are the rule ids cast to SPSTATEHANDLE.
 */
#include "Speech Recognition/CBrixSpeechGrammar.h"

#include "Speech Recognition/BrixSpeechInternal.h"
#include "Speech/CVodirSpeechManager.h"
#include "Speech/CVodirSpeechRecognizer.h"

#include <algorithm>
#include <cmath>

namespace
{
// GetRule accepts exactly this attribute set and nothing else.
constexpr DWORD kDynamicTopLevel = SPRAF_TopLevel | SPRAF_Dynamic;
// A word weight is accepted only if it lies within this distance of 1.
constexpr float kWeightTolerance = 1.0f / 8388608.0f; // 2^-23

// Tells UpdateSpeechRecognizer what a state change requires: nothing, adding one grammar's rules,
// or a full rebuild.
enum Action
{
    kActionNone = 0,
    kActionAddActiveRules = 1,
    kActionRebuild = 2,
};

// Keeps each list free of duplicates, returning false when the grammar is already present.
bool Join(std::vector<CBrixSpeechGrammar*>& list, CBrixSpeechGrammar* grammar)
{
    if (std::find(list.begin(), list.end(), grammar) != list.end())
        return false;
    list.push_back(grammar);
    return true;
}

void Leave(std::vector<CBrixSpeechGrammar*>& list, CBrixSpeechGrammar* grammar)
{
    std::erase(list, grammar);
}

CVodirSpeechRecognizer* Recognizer()
{
    return CVodirSpeechManager::GetSpeechRecognizer();
}

// Adds the phrases of every active rule; false once the recognizer refuses one list.
bool AddActiveRules(const CBrixSpeechGrammar* grammar, CVodirSpeechRecognizer* recognizer)
{
    for (const CBrixSpeechRule& rule : grammar->GetRules())
    {
        if (rule.active && !recognizer->AddKeyphraseList(rule.phrases))
            return false;
    }
    return true;
}
} // namespace

CBrixSpeechGrammar::CBrixSpeechGrammar()
{
    ExternalAddRef();
    // The manager must listen before the broadcast, so that it runs UpdateLists for this grammar
    // straight away.
    AddListener(&CBrixSpeechGrammarManager::Get());
    BroadcastMessage(kMsgSpeechGrammarState, this);
}

CBrixSpeechGrammar::~CBrixSpeechGrammar()
{
    // Takes the grammar out of both manager lists so that neither keeps a dangling pointer; the
    // recognizer's lists are not rebuilt here.
    CBrixSpeechGrammarManager::Get().Forget(this);
}

CBrixSpeechRule* CBrixSpeechGrammar::FindRule(DWORD id)
{
    auto found = std::find_if(mRules.begin(), mRules.end(), [id](const CBrixSpeechRule& rule) { return rule.id == id; });
    return found != mRules.end() ? &*found : nullptr;
}

// A rule is looked up by name, by id or by both. When both are given, a rule matching only one of
// them is a conflict: with a rule "a" of id 5, asking for ("a", 6) gives
// SPERR_RULE_NAME_ID_CONFLICT. A rule created here starts inactive with no phrases.
HRESULT CBrixSpeechGrammar::GetRule(LPCWSTR name, DWORD id, DWORD attributes, BOOL create, SPSTATEHANDLE* initialState)
{
    const std::u16string wanted = name != nullptr ? std::u16string(name) : std::u16string();
    if (wanted.empty() && id == 0)
        return E_INVALIDARG;
    if (attributes != kDynamicTopLevel)
        return kSpeechFailure;
    for (const CBrixSpeechRule& rule : mRules)
    {
        const bool nameMatches = !wanted.empty() && rule.name == wanted;
        const bool idMatches = id != 0 && rule.id == id;
        if (!nameMatches && !idMatches)
            continue;
        if (!wanted.empty() && id != 0 && nameMatches != idMatches)
            return SPERR_RULE_NAME_ID_CONFLICT;
        if (initialState != nullptr)
            *initialState = reinterpret_cast<SPSTATEHANDLE>(uintptr_t(rule.id));
        return S_OK;
    }
    if (!create)
        return SPERR_RULE_NOT_FOUND;
    mRules.push_back(CBrixSpeechRule{this, wanted, id, false, {}});
    if (initialState != nullptr)
        *initialState = reinterpret_cast<SPSTATEHANDLE>(uintptr_t(id));
    return S_OK;
}

HRESULT CBrixSpeechGrammar::AddWordTransition(SPSTATEHANDLE from, SPSTATEHANDLE to, LPCWSTR text, LPCWSTR separators,
                                              SPGRAMMARWORDTYPE type, float weight, const SPPROPERTYINFO* property)
{
    if (from == nullptr || text == nullptr)
        return E_INVALIDARG;
    // Only plain lexical words are accepted: from a rule's own handle, with no target state, no
    // property and a weight of 1.
    if (to != nullptr || property != nullptr || std::fabs(weight - 1.0f) > kWeightTolerance || type != SPWT_LEXICAL)
        return kSpeechFailure;
    CBrixSpeechRule* rule = FindRule(DWORD(reinterpret_cast<uintptr_t>(from)));
    if (rule == nullptr)
        return kSpeechFailure;
    std::u16string phrase(text);
    // Separators other than a single space are each turned into a space; for example, "turn-on"
    // with "-" becomes "turn on".
    if (separators != nullptr && std::u16string_view(separators) != u" ")
    {
        const std::u16string_view marks(separators);
        std::replace_if(phrase.begin(), phrase.end(), [&](char16_t c) { return marks.find(c) != marks.npos; }, u' ');
    }
    rule->phrases.push_back(NString(std::u16string_view(phrase)));
    // The phrase is broadcast only for an active rule in a grammar whose state is nonzero.
    if (mState != 0 && rule->active)
        BroadcastMessage(kMsgSpeechRulePhraseAdded, rule);
    return S_OK;
}

HRESULT CBrixSpeechGrammar::SetRuleIdState(ULONG id, DWORD state)
{
    // A recognizer must exist. States above SPRS_ACTIVE are refused, and any accepted state other
    // than SPRS_ACTIVE deactivates the rule.
    if (Recognizer() == nullptr || state > SPRS_ACTIVE)
        return kSpeechFailure;
    CBrixSpeechRule* rule = FindRule(id);
    if (rule == nullptr)
        return E_INVALIDARG;
    const bool active = state == SPRS_ACTIVE;
    // Setting a rule to the state it already has sends no broadcast.
    if (rule->active == active)
        return S_OK;
    rule->active = active;
    if (mState != 0)
        BroadcastMessage(active ? kMsgSpeechRuleActivated : kMsgSpeechRuleDeactivated, rule);
    return S_OK;
}

HRESULT CBrixSpeechGrammar::SetGrammarState(DWORD state)
{
    if (state > 3)
        return E_INVALIDARG;
    // The previous state is kept so that UpdateLists can see the transition.
    mPreviousState = mState;
    mState = state;
    BroadcastMessage(kMsgSpeechGrammarState, this);
    return S_OK;
}

// This method and the four after it answer S_FALSE with their outputs nulled or zeroed.
// GetGrammarState writes 0 whatever state has been set.
HRESULT CBrixSpeechGrammar::CreateNewState(SPSTATEHANDLE, SPSTATEHANDLE* newState)
{
    if (newState != nullptr)
        *newState = nullptr;
    return S_FALSE;
}

HRESULT CBrixSpeechGrammar::GetGrammarId(ULONGLONG* id)
{
    if (id != nullptr)
        *id = 0;
    return S_FALSE;
}

HRESULT CBrixSpeechGrammar::GetRecoContext(ISpRecoContext** context)
{
    if (context != nullptr)
        *context = nullptr;
    return S_FALSE;
}

HRESULT CBrixSpeechGrammar::SaveCmd(ISpStream*, LPWSTR* errors)
{
    if (errors != nullptr)
        *errors = nullptr;
    return S_FALSE;
}

HRESULT CBrixSpeechGrammar::GetGrammarState(DWORD* state)
{
    if (state != nullptr)
        *state = 0;
    return S_FALSE;
}

CBrixSpeechGrammarManager& CBrixSpeechGrammarManager::Get()
{
    // The manager is never destroyed, so a grammar destroyed late can still call Forget on it.
    static CBrixSpeechGrammarManager* sManager = new CBrixSpeechGrammarManager; // lives for the process
    return *sManager;
}

void CBrixSpeechGrammarManager::Forget(CBrixSpeechGrammar* grammar)
{
    Leave(mEnabled, grammar);
    Leave(mExclusive, grammar);
}

// Updates the two lists for the grammar's state transition. 0 to 1 joins the enabled list. Leaving
// 3 for 1 or 0 leaves the exclusive list, and 1 also joins the enabled list. 1 to 0 leaves the
// enabled list. 0 or 1 to 2 or 3 joins the exclusive list. Any other pair, including every change
// from state 2, leaves the lists alone and returns kActionNone.
int CBrixSpeechGrammarManager::UpdateLists(CBrixSpeechGrammar* grammar)
{
    const DWORD from = grammar->GetPreviousState();
    const DWORD to = grammar->GetState();
    // This is read before the lists change, so a rebuild happens when the grammar that loses
    // exclusivity was the one in force.
    const bool wasFirstExclusive = !mExclusive.empty() && mExclusive.front() == grammar;
    if (from == 0 && to == 1)
    {
        Join(mEnabled, grammar);
        return mExclusive.empty() ? kActionAddActiveRules : kActionNone;
    }
    if (from == 3 && (to == 1 || to == 0))
    {
        if (to == 1)
            Join(mEnabled, grammar);
        Leave(mExclusive, grammar);
        return mExclusive.empty() || wasFirstExclusive ? kActionRebuild : kActionNone;
    }
    if (from == 1 && to == 0)
    {
        Leave(mEnabled, grammar);
        return mExclusive.empty() ? kActionRebuild : kActionNone;
    }
    if ((from == 0 || from == 1) && (to == 3 || to == 2))
    {
        // An enabled grammar made exclusive leaves the enabled list and joins the exclusive one.
        if (from == 1)
            Leave(mEnabled, grammar);
        const bool wasEmpty = mExclusive.empty();
        Join(mExclusive, grammar);
        // Only a grammar that becomes the first exclusive one changes what the recognizer hears.
        return wasEmpty ? kActionRebuild : kActionNone;
    }
    return kActionNone;
}

void CBrixSpeechGrammarManager::Rebuild()
{
    CVodirSpeechRecognizer* recognizer = Recognizer();
    // The recognizer keeps lists rather than rules, so a rebuild clears everything and re-adds it.
    // It stops at the first grammar whose lists are refused.
    recognizer->RemoveAllKeyphraseLists();
    if (!mExclusive.empty())
    {
        AddActiveRules(mExclusive.front(), recognizer);
        return;
    }
    for (const CBrixSpeechGrammar* grammar : mEnabled)
    {
        if (!AddActiveRules(grammar, recognizer))
            return;
    }
}

void CBrixSpeechGrammarManager::UpdateSpeechRecognizer(CBrixSpeechGrammar* grammar, int action)
{
    if (action == kActionAddActiveRules)
        AddActiveRules(grammar, Recognizer());
    else if (action == kActionRebuild)
        Rebuild();
}

bool CBrixSpeechGrammarManager::IsInForce(const CBrixSpeechGrammar* grammar) const
{
    // With no exclusive grammar, any grammar in state 1 counts; otherwise only the first exclusive
    // grammar counts, and only while it is in state 3.
    if (mExclusive.empty())
        return grammar->GetState() == 1;
    return grammar->GetState() == 3 && mExclusive.front() == grammar;
}

void CBrixSpeechGrammarManager::DoMessage(NBroadcastMsg message, const void* param)
{
    // Without a recognizer every message is dropped, including the list bookkeeping for state
    // changes.
    if (param == nullptr || Recognizer() == nullptr)
        return;
    if (message == kMsgSpeechGrammarState)
    {
        auto* grammar = static_cast<CBrixSpeechGrammar*>(const_cast<void*>(param));
        UpdateSpeechRecognizer(grammar, UpdateLists(grammar));
        return;
    }
    const auto* rule = static_cast<const CBrixSpeechRule*>(param);
    if (message != kMsgSpeechRuleActivated && message != kMsgSpeechRuleDeactivated &&
        message != kMsgSpeechRulePhraseAdded)
        return;
    if (!IsInForce(rule->grammar))
        return;
    // A deactivation needs a full rebuild because single lists cannot be removed. A phrase notice
    // adds only the newest phrase, which AddWordTransition has just appended.
    if (message == kMsgSpeechRuleActivated)
        Recognizer()->AddKeyphraseList(rule->phrases);
    else if (message == kMsgSpeechRuleDeactivated)
        Rebuild();
    else if (!rule->phrases.empty())
        Recognizer()->AddKeyphrase(rule->phrases.back());
}
