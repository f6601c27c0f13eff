/*
 * Reads a VFS XML configuration into tables: values, game-to-host mappings, ghost paths, extension
 * pairs, per-destination options, start-up actions and remote resources, with a message for each
 * rejected element. Load hands the single root element to ParseNode, which dispatches on the
 * element name and recurses through <vfs> and <group>. Before dispatching, it skips any element
 * whose attributes fail a condition registered with AddCondition. Attributes are expanded with the
 * values known at that moment, so a <value> must come before the elements that use it. The
 * remote-resource file beside the configuration is then read into the same tables, walked by
 * nesting depth.
 */
#include "VFS/CVodirVFSXMLBuilder.h"

#include "NNumber.h"
#include "NXMLEncoder.h"

#include <algorithm>
#include <memory>

namespace
{
// Attribute names the parser reads itself; AddCondition refuses them so a condition can never
// filter elements on an ordinary attribute.
const char* const kReservedNames[] = {"src", "dst", "remoteresource", "placeholder", "version",
                                      "name", "cmd", "from",          "to",          "dirMode"};

// Characters allowed in a value name between "${" and "}"; only ASCII letters, digits and
// underscore count.
bool IsWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Attributes ordered by name, so the outcome of Apply does not depend on their order in the file:
// both "src" and "dst" set the path, and "src" sorts after "dst", so with both present the src
// value is the one kept.
std::vector<NXMLNode::Attribute> SortedAttributes(const NXMLNode& node)
{
    std::vector<NXMLNode::Attribute> attributes = node.GetElementAttributes();
    std::sort(attributes.begin(), attributes.end(),
              [](const auto& a, const auto& b) { return a.first.GetStdString() < b.first.GetStdString(); });
    return attributes;
}
} // namespace

void KVFSOptionsInfo::Apply(const NString& name, const NString& value)
{
    // Any unrecognised value leaves the field at 0, which BuildOptions treats as "not set" and
    // does not merge over an earlier value.
    if (name == "src" || name == "dst")
        path = value;
    else if (name == "mode")
        mode = value == "r" ? 1 : (value == "rw" ? 2 : 0);
    else if (name == "casing")
        casing = value == "lower" ? kSubpathSearchLower
                                  : (value == "native" ? kSubpathSearchNative
                                                       : (value == "ignore" ? uint32_t(kSubpathSearchIgnore) : 0u));
    else if (name == "type")
        type = value == "packed" ? kVFSTypePacked
                                 : (value == "remote" ? kVFSTypeRemote : (value == "gzip" ? uint32_t(kVFSTypeGzip) : 0u));
    else if (name == "extension")
        extension = value;
    else if (name == "caching")
        caching = value == "preload" ? 2 : (value == "none" ? 1 : 0);
}

// Returns false and keeps the existing predicate when the name is reserved or already registered;
// the first registration for a name wins.
bool CVodirVFSXMLBuilder::AddCondition(const NString& name, const Predicate& predicate)
{
    for (const char* reserved : kReservedNames)
        if (name == reserved)
            return false;
    if (mConditions.count(name) != 0)
        return false;
    mConditions.emplace(name, predicate);
    return true;
}

// Value keys are stored with their braces (ParseValue stores "${root}"), so each match is looked
// up including "${" and "}". For example, with "${root}" = "C:/game", "${root}/data" becomes
// "C:/game/data". A name with no value becomes "VFS_ERROR_UNKNOWN_VALUE".
NString CVodirVFSXMLBuilder::ExpandValues(const NString& text) const
{
    std::string current = text.GetStdString();
    // A value that refers to itself, or a "${" the pattern never matches, would repeat for ever: stop as
    // soon as a round changes nothing, and after as many rounds as there are values (any chain without a
    // cycle is resolved by then; a cycle that grows the text is cut off there).
    for (size_t round = 0; round <= mValues.size() && current.find("${") != std::string::npos; ++round)
    {
        std::string next;
        size_t at = 0;
        while (at < current.size())
        {
            const size_t start = current.find("${", at);
            if (start == std::string::npos)
                break;
            size_t end = start + 2;
            while (end < current.size() && IsWordCharacter(current[end]))
                ++end;
            // An empty name, or a "${" with no closing brace after the name, is copied literally.
            // Scanning resumes just after that "${", so "${ x}${a}" still expands "${a}".
            if (end == start + 2 || end >= current.size() || current[end] != '}')
            {
                next.append(current, at, start + 2 - at);
                at = start + 2;
                continue;
            }
            next.append(current, at, start - at);
            const auto found = mValues.find(NString(current.substr(start, end + 1 - start)));
            next += found != mValues.end() ? found->second.GetStdString() : "VFS_ERROR_UNKNOWN_VALUE";
            at = end + 1;
        }
        // Appends whatever follows the last match; min guards the case where the loop stopped
        // exactly at the end.
        next.append(current, std::min(at, current.size()), std::string::npos);
        if (next == current)
            break;
        current = std::move(next);
    }
    return NString(current);
}

// Records the message and returns false, so callers can return Fail(...) directly as their parse
// result.
bool CVodirVFSXMLBuilder::Fail(const NString& message)
{
    mErrors.push_back(message);
    return false;
}

// ParseChildren stops at the first failing element, so a failure leaves the tables filled only up
// to that element. The root must be the document's only child.
NStatus CVodirVFSXMLBuilder::Load(const NFile& file, const NDictionary&)
{
    NStatus result = kNErrMalformed;
    std::unique_ptr<NXMLNode> document = NXMLEncoder::Load(file, nullptr, kNXMLSkipWhitespace);
    if (document && document->GetChildCount() == 1 && ParseNode(document->GetChild(0)))
        result = kNoErr;
    LoadRemoteResources(file.GetParent().GetChild("RemoteResources.xml"));
    return result;
}

// An element without a condition's attribute is unaffected by that condition; with no conditions
// registered, every element is active.
bool CVodirVFSXMLBuilder::IsNodeActive(const NXMLNode& node) const
{
    for (const auto& [name, predicate] : mConditions)
        if (node.HasElementAttribute(name) && !predicate(node.GetElementAttribute(name)))
            return false;
    return true;
}

bool CVodirVFSXMLBuilder::ParseChildren(const NXMLNode& node)
{
    for (const auto& child : node.GetChildren())
        if (!ParseNode(child.get()))
            return false;
    return true;
}

bool CVodirVFSXMLBuilder::ParseNode(const NXMLNode* node)
{
    if (node == nullptr)
        return false;
    switch (node->GetType())
    {
    case NXMLNodeType::Comment: return true;
    case NXMLNodeType::Element: break;
    default: return false; // text that survived whitespace dropping, or character data
    }
    // An inactive element is skipped together with all its children and counts as success.
    if (!IsNodeActive(*node))
        return true;

    const NString& name = node->GetTextValue();
    if (name == "vfs")
    {
        const NString version = node->GetElementAttribute("version");
        if (version != "1.0")
            return Fail(NString::Format("<vfs> has unknown version '%@'!", version));
        return ParseChildren(*node);
    }
    if (name == "group")
        return ParseChildren(*node);
    if (name == "value")
        return ParseValue(*node);
    if (name == "file")
        return ParseFile(*node);
    if (name == "extension")
        return ParseExtension(*node);
    if (name == "options")
        return ParseOptions(*node);
    if (name == "action")
        return ParseAction(*node);
    // An unknown element name fails the parse without adding a message to the error list.
    return false;
}

bool CVodirVFSXMLBuilder::ParseValue(const NXMLNode& node)
{
    if (!node.HasElementAttribute("name"))
        return Fail("<value> has no name!");
    // The contents are stored unexpanded; chains such as a value that names another value are
    // resolved each time ExpandValues runs.
    mValues[NString("${") + node.GetElementAttribute("name") + "}"] = node.GetElementContents();
    return true;
}

bool CVodirVFSXMLBuilder::ParseFile(const NXMLNode& node)
{
    const NString src = ExpandValues(node.GetElementAttribute("src"));
    if (src.IsEmpty())
        return Fail("<file> has no src path!");
    if (node.HasElementAttribute("dst"))
        mMappings[src] = ExpandValues(node.GetElementAttribute("dst"));
    else
        mGhostPaths.push_back(src);
    return true;
}

bool CVodirVFSXMLBuilder::ParseExtension(const NXMLNode& node)
{
    // Both attributes are checked before returning, so one element can record two messages. The
    // leading '.' is checked on the text before expansion.
    bool ok = true;
    const NString src = node.GetElementAttribute("src"), dst = node.GetElementAttribute("dst");
    if (!node.HasElementAttribute("src"))
        ok = Fail("<extension> has no src extension!");
    else if (!src.StartsWith("."))
        ok = Fail(NString::Format("<extension> src=\"%@\" is missing a leading '.'!", src));
    if (!node.HasElementAttribute("dst"))
        ok = Fail("<extension> has no dst extension!");
    else if (!dst.StartsWith("."))
        ok = Fail(NString::Format("<extension> dst=\"%@\" is missing a leading '.'!", dst));
    if (ok)
        mExtensions[ExpandValues(src)] = ExpandValues(dst);
    return ok;
}

bool CVodirVFSXMLBuilder::ParseOptions(const NXMLNode& node)
{
    // Neither src nor dst fails without a message. An element whose dst is empty is parsed but not
    // stored.
    if (!node.HasElementAttribute("src") && !node.HasElementAttribute("dst"))
        return false;
    KVFSOptionsInfo options;
    for (const auto& [name, value] : SortedAttributes(node))
        options.Apply(name, value);
    if (node.GetElementAttribute("dst").IsNotEmpty())
        mOptions.push_back(options);
    return true;
}

bool CVodirVFSXMLBuilder::ParseAction(const NXMLNode& node)
{
    struct Rule
    {
        const char* command;
        uint32_t value;
        std::vector<const char*> required, forbidden;
    };
    // Per command: the attributes that must be present and the ones it rejects; any attribute not
    // listed for a command is ignored.
    static const Rule rules[] = {
        {"mkpath", KVFSActionInfo::kMkpath, {"dst"}, {"src", "from", "to"}},
        {"touch", KVFSActionInfo::kTouch, {"dst"}, {"src", "from", "to"}},
        {"clone", KVFSActionInfo::kClone, {"from", "to"}, {"src", "dst"}},
        {"cloudsync", KVFSActionInfo::kCloudsync, {"to"}, {"from", "dirMode"}},
    };
    const NString command = node.GetElementAttribute("cmd");
    const Rule* rule = nullptr;
    for (const Rule& candidate : rules)
        if (command == candidate.command)
            rule = &candidate;
    // A missing cmd attribute lands here too, with an empty name in the message.
    if (rule == nullptr)
        return Fail(NString::Format("<action> has unknown command '%@'!", command));
    for (const char* attribute : rule->required)
        if (!node.HasElementAttribute(attribute))
            return Fail(NString::Format("<action> %s tag is missing required attribute: %s", rule->command,
                                        attribute));
    for (const char* attribute : rule->forbidden)
        if (node.HasElementAttribute(attribute))
            return Fail(NString::Format("<action> %s tag does not accept attribute: %s", rule->command,
                                        attribute));

    KVFSActionInfo action;
    action.command = rule->value;
    switch (rule->value)
    {
    case KVFSActionInfo::kClone:
    {
        const NString mode = node.GetElementAttribute("dirMode");
        // A missing dirMode means "directory" (1); the only other accepted value is "contents"
        // (2).
        if (mode.IsEmpty() || mode == "directory")
            action.directoryMode = 1;
        else if (mode == "contents")
            action.directoryMode = 2;
        else
            return Fail("<action> clone contains unrecognised directory mode!");
        action.from = ExpandValues(node.GetElementAttribute("from"));
        action.to = ExpandValues(node.GetElementAttribute("to"));
        break;
    }
    case KVFSActionInfo::kCloudsync:
    {
        const bool hasSrc = node.GetElementAttribute("src").IsNotEmpty();
        const bool hasDst = node.GetElementAttribute("dst").IsNotEmpty();
        // Exactly one of src and dst must be non-empty; both or neither is rejected.
        if (hasSrc == hasDst)
            return Fail("<action> cloudsync requires either a src path or a dst path");
        action.src = ExpandValues(node.GetElementAttribute("src"));
        action.dst = ExpandValues(node.GetElementAttribute("dst"));
        action.to = ExpandValues(node.GetElementAttribute("to"));
        break;
    }
    default: action.dst = ExpandValues(node.GetElementAttribute("dst")); break;
    }
    mActions.push_back(action);
    return true;
}

// A missing or unreadable file adds nothing. Otherwise a remote-type option for
// "${AppRemoteResources}" and its implicit mapping are added before any entry is read.
void CVodirVFSXMLBuilder::LoadRemoteResources(const NFile& file)
{
    if (!file.IsFile())
        return;
    std::unique_ptr<NXMLNode> document = NXMLEncoder::Load(file, nullptr, kNXMLSkipWhitespace);
    if (!document)
        return;

    KVFSOptionsInfo options;
    options.path = "${AppRemoteResources}";
    options.type = kVFSTypeRemote;
    mOptions.push_back(options);
    mImplicitMappings["C:\\Vodir\\RemoteResources"] = "${AppRemoteResources}";

    if (const NXMLNode* vfs = document->FindElement("vfs"))
        ParseRemoteLevel(*vfs, 0, NString());
}

// Children of <vfs> are level 1. A level-3 element supplies the resource list, taken from its
// expanded "remoteresource" attribute, for everything below it. Each level-4 element is a file
// entry, and nothing deeper is visited.
void CVodirVFSXMLBuilder::ParseRemoteLevel(const NXMLNode& node, int level, const NString& resourceList)
{
    for (const auto& child : node.GetChildren())
    {
        if (!child->IsElement() || !IsNodeActive(*child))
            continue;
        const int childLevel = level + 1;
        if (childLevel < 4)
        {
            const NString list = childLevel == 3 ? ExpandValues(child->GetElementAttribute("remoteresource"))
                                                 : resourceList;
            ParseRemoteLevel(*child, childLevel, list);
            continue;
        }
        const NString src = ExpandValues(child->GetElementAttribute("src"));
        NString dst = child->GetElementAttribute("dst");
        // A dst under "${AppData}" is redirected to the remote resources root before expansion.
        dst.Replace("${AppData}", "${AppRemoteResources}");
        dst = ExpandValues(dst);
        mMappings[src] = dst;
        // The mapping is rewritten for every entry, but the remote data of a destination comes
        // from the first entry that names it.
        if (mRemoteResources.count(dst) == 0)
        {
            KVFSRemoteResourceData data;
            data.resourceList = resourceList;
            data.placeholder = ExpandValues(child->GetElementAttribute("placeholder"));
            data.size = NNumber(child->GetElementAttribute("size")).GetUInt64();
            mRemoteResources.emplace(dst, data);
        }
    }
}
