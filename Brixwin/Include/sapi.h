/*
 * Declares the speech-recognition COM surface the emulation exposes: class and interface GUIDs,
 * failure HRESULTs, state enums, the event record with its interest-mask macro, and pure-virtual
 * interfaces for data keys, object tokens and their categories, the recognizer, recognition
 * contexts, grammars and results. By their signatures the interfaces chain together: a recognizer
 * creates a context, a context creates grammars and returns SPEVENT records through GetEvents, and
 * grammars and results lead back to their context through GetRecoContext. Tokens and categories
 * both begin with ISpDataKey's key/value methods. Records the code never reads stay incomplete, so
 * only pointers to them pass through.
 */
#pragma once

#include <objbase.h>
#include <windows.h>

DEFINE_GUID(CLSID_SpInprocRecognizer, 0x41B89B6B, 0x9399, 0x11D2, 0x96, 0x23, 0x00, 0xC0, 0x4F, 0x8E, 0xE6, 0x28);
DEFINE_GUID(IID_ISpRecognizer, 0xC2B5F241, 0xDAA0, 0x4507, 0x9E, 0x16, 0x5A, 0x1E, 0xAA, 0x2B, 0x7A, 0x5C);

// Each code has the top bit set, so FAILED() is true for it. The HRESULT cast gives the macro the
// signed HRESULT type rather than an unsigned literal, so a comparison with an HRESULT variable
// does not mix signedness.
#define SPERR_RULE_NOT_FOUND HRESULT(0x80045011)
#define SPERR_RULE_NAME_ID_CONFLICT HRESULT(0x80045029)

// These ids double as bit positions for SPFEI, so any id added here must stay below 64.
enum SPEVENTENUM
{
    SPEI_RECOGNITION = 38,
    SPEI_FALSE_RECOGNITION = 43,
};
// Tag values for SPEVENT::elParamType, which stores them narrowed to a WORD; all five fit.
enum SPEVENTLPARAMTYPE
{
    SPET_LPARAM_IS_UNDEFINED = 0,
    SPET_LPARAM_IS_TOKEN = 1,
    SPET_LPARAM_IS_OBJECT = 2,
    SPET_LPARAM_IS_POINTER = 3,
    SPET_LPARAM_IS_STRING = 4,
};
// Builds a 64-bit interest mask from the event's own bit plus bits 30 and 33. For example,
// SPFEI(SPEI_RECOGNITION) sets bits 38, 33 and 30, giving 0x4240000000. OR-ing two results keeps
// bits 30 and 33 only once, so SPFEI(SPEI_RECOGNITION) | SPFEI(SPEI_FALSE_RECOGNITION) is
// 0x84240000000. The argument is parenthesized, so an expression is safe to pass, but an id of 64
// or more makes the shift undefined.
#define SPFEI(event) ((1ULL << (event)) | (1ULL << 30) | (1ULL << 33))

enum SPRECOSTATE
{
    SPRST_INACTIVE = 0,
    SPRST_ACTIVE = 1,
    SPRST_ACTIVE_ALWAYS = 2,
    SPRST_INACTIVE_WITH_PURGE = 3,
};
enum SPRULESTATE
{
    SPRS_INACTIVE = 0,
    SPRS_ACTIVE = 1,
};
// These values are not a bit set: 2 is unused, and SPGS_EXCLUSIVE (3) shares bit 0 with
// SPGS_ENABLED. Compare the whole value, because a test of bit 0 alone is true for both.
enum SPGRAMMARSTATE
{
    SPGS_DISABLED = 0,
    SPGS_ENABLED = 1,
    SPGS_EXCLUSIVE = 3,
};
// Values for the type argument of ISpRecoGrammar::AddWordTransition.
enum SPGRAMMARWORDTYPE
{
    SPWT_DISPLAY = 0,
    SPWT_LEXICAL = 1,
    SPWT_PRONUNCIATION = 2,
};
enum SPAUDIOOPTIONS
{
    SPAO_NONE = 0,
    SPAO_RETAIN_AUDIO = 1,
};
// These are separate bits, so they combine. A rule that is both top-level and dynamic passes 0x21
// as GetRule's attributes.
#define SPRAF_TopLevel 0x01
#define SPRAF_Dynamic 0x20

// Element type of the array ISpRecoContext::GetEvents takes. The event id and lParam tag are
// narrowed to WORD, while wParam and lParam are pointer-sized.
struct SPEVENT
{
    WORD eEventId;
    WORD elParamType;
    ULONG ulStreamNum;
    ULONGLONG ullAudioStreamOffset;
    WPARAM wParam;
    LPARAM lParam;
};
// 32 = two WORD ids (4) + ulStreamNum (4) + the 8-byte offset + pointer-sized wParam (8) + lParam
// (8), with no padding. A 4-byte WPARAM would shrink the record to 24 and fail the assertion.
static_assert(sizeof(SPEVENT) == 32);

using SPSTATEHANDLE = void*;
using SPRECOSTATE_T = SPRECOSTATE;

// Records this emulation never reads.
struct SPPROPERTYINFO;
struct SPPHRASE;
struct SPSERIALIZEDPHRASE;
struct SPSERIALIZEDRESULT;
struct SPRECORESULTTIMES;
struct SPRECOCONTEXTSTATUS;
struct SPRECOGNIZERSTATUS;
struct SPTEXTSELECTIONINFO;
struct SPWORDPRONOUNCEABLE;
struct ISpNotifySink;
struct ISpNotifyCallback;
struct ISpStreamFormat;
// ISpRecoContext and ISpRecoGrammar are declared here, ahead of their definitions below, because
// ISpRecognizer and ISpRecoContext name them in method signatures before those definitions appear.
struct ISpRecoContext;
struct ISpRecoGrammar;
struct ISpRecoResult;
struct ISpVoice;
struct ISpPhraseAlt;
struct ISpStream;
using SPNOTIFYCALLBACK = void(CALLBACK*)(WPARAM, LPARAM);

DEFINE_GUID(CLSID_SpObjectTokenCategory, 0xA910187F, 0x0C7A, 0x45AC, 0x92, 0xCC, 0x59, 0xED, 0xAF, 0xB7, 0x7B, 0x53);
DEFINE_GUID(CLSID_SpObjectToken, 0xEF411752, 0x3736, 0x4CB4, 0x9C, 0x8C, 0x8E, 0xF4, 0xCC, 0xB5, 0x8E, 0xFE);
DEFINE_GUID(IID_ISpObjectToken, 0x14056589, 0xE16C, 0x11D2, 0xBB, 0x90, 0x00, 0xC0, 0x4F, 0x8E, 0xE6, 0xC0);
DEFINE_GUID(IID_ISpObjectTokenCategory, 0x2D3D3845, 0x39AF, 0x4850, 0xBB, 0xF9, 0x40, 0xB4, 0x97, 0x80, 0x01, 0x1D);

// These follow the same failure-bit rule as the codes above. All six SPERR values share the upper
// half 0x8004, so only their low 16 bits tell them apart.
#define SPERR_UNINITIALIZED HRESULT(0x80045001)
#define SPERR_ALREADY_INITIALIZED HRESULT(0x80045002)
#define SPERR_NOT_FOUND HRESULT(0x8004503A)
#define SPERR_TOKEN_NOT_IN_CATEGORY HRESULT(0x80045045)

// The values skip 3 and 4, so they cannot serve as array indices or as a loop bound; pass only the
// named values.
enum SPDATAKEYLOCATION
{
    SPDKL_DefaultLocation = 0,
    SPDKL_CurrentUser = 1,
    SPDKL_LocalMachine = 2,
    SPDKL_CurrentConfig = 5,
};

// Pure-virtual interface in COM order: after IUnknown's three methods, its twelve take the next
// vtable slots in declaration order. A caller built against this header finds each method by
// position, so reordering or inserting a method moves every later slot.
struct ISpDataKey : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetData(LPCWSTR name, ULONG size, const BYTE* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetData(LPCWSTR name, ULONG* size, BYTE* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStringValue(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStringValue(LPCWSTR name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDWORD(LPCWSTR name, DWORD value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDWORD(LPCWSTR name, DWORD* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenKey(LPCWSTR name, ISpDataKey** key) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateKey(LPCWSTR name, ISpDataKey** key) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteKey(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteValue(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumKeys(ULONG index, LPWSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumValues(ULONG index, LPWSTR* name) = 0;
};

// Declared ahead of its definition because ISpObjectToken::GetCategory hands one back before the
// full interface appears below.
struct ISpObjectTokenCategory;
// Its own methods start after IUnknown's three slots and ISpDataKey's twelve, so SetId sits at
// vtable index 15 and MatchesAttributes at index 26.
struct ISpObjectToken : public ISpDataKey
{
    virtual HRESULT STDMETHODCALLTYPE SetId(LPCWSTR categoryId, LPCWSTR tokenId, BOOL create) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetId(LPWSTR* tokenId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCategory(ISpObjectTokenCategory** category) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, DWORD context, REFIID iid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStorageFileName(REFCLSID caller, LPCWSTR valueName, LPCWSTR folder,
                                                         ULONG folderFlags, LPWSTR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStorageFileName(REFCLSID caller, LPCWSTR key, BOOL deleteFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(const CLSID* caller) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsUISupported(LPCWSTR type, void* data, ULONG size, IUnknown* object,
                                                    BOOL* supported) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisplayUI(HWND parent, LPCWSTR title, LPCWSTR type, void* data, ULONG size,
                                                IUnknown* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE MatchesAttributes(LPCWSTR attributes, BOOL* matches) = 0;
};

// Derives from IUnknown alone, so Next takes vtable index 3 and GetCount the last slot, index 8.
struct IEnumSpObjectTokens : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, ISpObjectToken** tokens, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumSpObjectTokens** copy) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(ULONG index, ISpObjectToken** token) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(ULONG* count) = 0;
};

// It shares ISpDataKey's slots with ISpObjectToken but continues with its own SetId, which takes
// no token id. The two SetId methods are different slots of different interfaces, not overloads,
// so a token cannot be passed where a category is expected.
struct ISpObjectTokenCategory : public ISpDataKey
{
    virtual HRESULT STDMETHODCALLTYPE SetId(LPCWSTR categoryId, BOOL create) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetId(LPWSTR* categoryId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDataKey(SPDATAKEYLOCATION location, ISpDataKey** key) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumTokens(LPCWSTR required, LPCWSTR optional, IEnumSpObjectTokens** tokens) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultTokenId(LPCWSTR tokenId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefaultTokenId(LPWSTR* tokenId) = 0;
};

// Derives from IUnknown directly, with CreateRecoContext at vtable index 12. EmulateRecognition
// takes an untyped pointer, so the compiler checks no phrase type at the call.
struct ISpRecognizer : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetPropertyNum(LPCWSTR name, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyNum(LPCWSTR name, LONG* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPropertyString(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyString(LPCWSTR name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRecognizer(ISpObjectToken* recognizer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRecognizer(ISpObjectToken** recognizer) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInput(IUnknown* input, BOOL allowFormatChanges) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputObjectToken(ISpObjectToken** token) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStream(ISpStreamFormat** stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRecoContext(ISpRecoContext** context) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRecoProfile(ISpObjectToken** token) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRecoProfile(ISpObjectToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsSharedInstance() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRecoState(SPRECOSTATE* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRecoState(SPRECOSTATE state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(SPRECOGNIZERSTATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFormat(DWORD type, GUID* format, void** waveFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsUISupported(LPCWSTR type, void* data, ULONG size, BOOL* supported) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisplayUI(HWND parent, LPCWSTR title, LPCWSTR type, void* data, ULONG size) = 0;
    virtual HRESULT STDMETHODCALLTYPE EmulateRecognition(void* phrase) = 0;
};

// Every method returns an HRESULT except GetNotifyEventHandle, which returns a bare HANDLE and so
// carries no failure code. SetInterest takes two ULONGLONG masks, the width SPFEI produces, and
// GetEvents fills SPEVENT elements.
struct ISpRecoContext : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetNotifySink(ISpNotifySink* sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNotifyWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNotifyCallbackFunction(SPNOTIFYCALLBACK callback, WPARAM wParam, LPARAM lParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNotifyCallbackInterface(ISpNotifyCallback* callback, WPARAM wParam,
                                                                 LPARAM lParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNotifyWin32Event() = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForNotifyEvent(DWORD milliseconds) = 0;
    virtual HANDLE STDMETHODCALLTYPE GetNotifyEventHandle() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInterest(ULONGLONG eventInterest, ULONGLONG queuedInterest) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfo(void* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRecognizer(ISpRecognizer** recognizer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateGrammar(ULONGLONG grammarId, ISpRecoGrammar** grammar) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(SPRECOCONTEXTSTATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxAlternates(ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaxAlternates(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioOptions(SPAUDIOOPTIONS options, const GUID* format, const void* wave) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudioOptions(SPAUDIOOPTIONS* options, GUID* format, void** wave) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeserializeResult(const SPSERIALIZEDRESULT* serialized, ISpRecoResult** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Bookmark(DWORD options, ULONGLONG position, LPARAM lParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAdaptationData(LPCWSTR data, ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause(DWORD reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resume(DWORD reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVoice(ISpVoice* voice, BOOL allowFormatChanges) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVoice(ISpVoice** voice) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVoicePurgeEvent(ULONGLONG interest) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVoicePurgeEvent(ULONGLONG* interest) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetContextState(DWORD state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContextState(DWORD* state) = 0;
};

// By its signatures, a rule is a graph of opaque SPSTATEHANDLE values: GetRule yields a rule's
// initial state, CreateNewState adds states, and AddWordTransition and AddRuleTransition link a
// from state to a to state. Since the handles are void*, the compiler cannot tell a state from a
// rule handle.
struct ISpRecoGrammar : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE ResetGrammar(WORD language) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRule(LPCWSTR name, DWORD id, DWORD attributes, BOOL create,
                                              SPSTATEHANDLE* initialState) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearRule(SPSTATEHANDLE state) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateNewState(SPSTATEHANDLE state, SPSTATEHANDLE* newState) = 0;
    // Besides the two states, a word arc carries its text, its separators, one SPGRAMMARWORDTYPE
    // value and a float weight.
    virtual HRESULT STDMETHODCALLTYPE AddWordTransition(SPSTATEHANDLE from, SPSTATEHANDLE to, LPCWSTR text,
                                                        LPCWSTR separators, SPGRAMMARWORDTYPE type, float weight,
                                                        const SPPROPERTYINFO* property) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddRuleTransition(SPSTATEHANDLE from, SPSTATEHANDLE to, SPSTATEHANDLE rule,
                                                        float weight, const SPPROPERTYINFO* property) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddResource(SPSTATEHANDLE rule, LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGrammarId(ULONGLONG* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRecoContext(ISpRecoContext** context) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadCmdFromFile(LPCWSTR file, DWORD options) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadCmdFromObject(REFCLSID clsid, LPCWSTR name, DWORD options) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadCmdFromResource(HMODULE module, LPCWSTR name, LPCWSTR type, WORD language,
                                                          DWORD options) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadCmdFromMemory(const void* grammar, DWORD options) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadCmdFromProprietaryGrammar(REFGUID guid, LPCWSTR name, const void* data,
                                                                    ULONG size, DWORD options) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRuleState(LPCWSTR name, void* reserved, DWORD state) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRuleIdState(ULONG id, DWORD state) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadDictation(LPCWSTR topic, DWORD options) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnloadDictation() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDictationState(DWORD state) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetWordSequenceData(const WCHAR* text, ULONG count,
                                                          const SPTEXTSELECTIONINFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTextSelection(const SPTEXTSELECTIONINFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPronounceable(LPCWSTR word, SPWORDPRONOUNCEABLE* pronounceable) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGrammarState(DWORD state) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveCmd(ISpStream* stream, LPWSTR* errors) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGrammarState(DWORD* state) = 0;
};

// GetRecoContext returns the result's context, closing the chain that starts at
// ISpRecognizer::CreateRecoContext.
struct ISpRecoResult : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetPhrase(SPPHRASE** phrase) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSerializedPhrase(SPSERIALIZEDPHRASE** phrase) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetText(ULONG start, ULONG count, BOOL replacements, LPWSTR* text,
                                              BYTE* displayAttributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE Discard(DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResultTimes(SPRECORESULTTIMES* times) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAlternates(ULONG start, ULONG count, ULONG requested, ISpPhraseAlt** alternates,
                                                    ULONG* returned) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudio(ULONG start, ULONG count, ISpStreamFormat** stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE SpeakAudio(ULONG start, ULONG count, DWORD flags, ULONG* stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE Serialize(SPSERIALIZEDRESULT** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ScaleAudio(const GUID* format, const void* wave) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRecoContext(ISpRecoContext** context) = 0;
};
