/*
 * Loads and saves the registry tree as one XML file. Open finds or creates the folder, then
 * ReadRegistry replaces the in-memory root and fills it through ParseNode from key and value
 * elements. WriteRegistry serialises the tree through EncodeRegistry and WriteRegistryKey, writing
 * to a temporary file and renaming it over the original unless the file is journaled. Close writes
 * once more and frees the tree, so later Flush calls do nothing. ApplyRemaps installs redirections
 * into the loaded tree from an AutoValueRemap section.
 */
#include "Registry/CRegistry.h"

#include "NHexDigits.h"
#include "NNumber.h"
#include "NXMLEncoder.h"

#include <cstdio>
#include <memory>

namespace
{
const char* const kRootName = "registry";

// Hexadecimal text to bytes; an empty block for text that is not whole hexadecimal bytes.
NData DecodeHex(const std::string& text)
{
    NData bytes;
    if (text.size() % 2 != 0)
        return bytes;
    bytes.SetSize(text.size() / 2);
    uint8_t* out = bytes.GetMutableData();
    for (size_t i = 0; i < text.size(); i += 2)
    {
        const int high = NHexDigitValue(text[i]), low = NHexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return NData();
        out[i / 2] = uint8_t(high * 16 + low);
    }
    return bytes;
}

void AppendIndent(std::string& out, int spaces)
{
    out.append(size_t(spaces), ' ');
}
} // namespace

CRegistry::~CRegistry()
{
    // Closing writes the tree back, so destroying an open registry saves it; the status Close
    // returns is discarded here.
    Close();
}

NStatus CRegistry::Open(const NString& path, CFilePathStyle style, NDirectoryDomain domain,
                        NDirectoryLocation location)
{
    // Resolves the standard folder for the location and domain, then defers to the base-folder
    // overload.
    return Open(path, style, NFileUtilities::GetDirectory(location, domain, true));
}

NStatus CRegistry::Open(const NString& path, CFilePathStyle style, const NFile& baseFolder)
{
    // The base folder must already exist; only the folders named inside path are created.
    if (!baseFolder.IsDirectory())
        return kNErrNotFound;
    NString name;
    CFileUtilities::GetFileNameFromPath(path, name, style);
    if (name.IsEmpty())
        return kNErrParam;
    const std::string& text = path.GetStdString();
    // The folder part is everything before the last occurrence of the file name; for example,
    // "Prefs/app/reg.xml" gives "Prefs/app/".
    const size_t nameAt = text.rfind(name.GetStdString());
    const NString folderPart(text.substr(0, nameAt));

    NFile folder;
    const NStatus status = CFileUtilities::CreateNewDirectoryFromPath(baseFolder, folderPart, folder, nullptr, style);
    if (status != kNoErr)
        return status;
    mFile = folder.GetChild(name);
    if (!mFile.IsValid())
        return kNErrParam;
    // ReadRegistry's status is ignored; a missing or unreadable file just leaves an empty root.
    ReadRegistry();
    // This platform never reports a journaled file system.
    mJournaled = false;
    return kNoErr;
}

NStatus CRegistry::ReadRegistry()
{
    // Any tree already loaded is freed, so key pointers obtained from an earlier GetRoot are no
    // longer valid after this.
    delete mRoot;
    mRoot = new CRegistryKey(nullptr, kRootName);
    // Having no file yet is not an error; the registry simply starts empty.
    if (!mFile.IsFile())
        return kNoErr;

    std::unique_ptr<NXMLNode> document = NXMLEncoder::Load(mFile);
    const NXMLNode* top = document ? document->GetChildElement() : nullptr;
    // The top element must be named registry, which matches what EncodeRegistry writes.
    if (top == nullptr || !top->IsElement(kRootName))
    {
        // Keep the unreadable file for inspection; the registry starts empty.
        mFile.CopyTo(NFile(mFile.GetPath() + ".bak"));
        return kNoErr;
    }
    ParseNode(*top, *mRoot);
    return kNoErr;
}

// Recurses into each key element, creating or reusing the sub-key named by its name attribute, so
// repeated key elements merge into one key. Value elements are stored according to their type
// attribute; unknown types and other children are skipped. A repeated value name keeps the last
// one, because SetValue replaces. A freshly read tree has no redirections yet, so every value
// lands in the key itself.
void CRegistry::ParseNode(const NXMLNode& node, CRegistryKey& key)
{
    for (const auto& child : node.GetChildren())
    {
        if (child->IsElement("key"))
        {
            ParseNode(*child, *key.CreateSubKey(child->GetElementAttribute("name")));
            continue;
        }
        if (!child->IsElement("value"))
            continue;

        const NString name = child->GetElementAttribute("name");
        const NString type = child->GetElementAttribute("type");
        const NString contents = child->GetElementContents();
        // Only the exact text "true" gives true; anything else, such as "1", loads as false.
        if (type == "boolean")
            key.SetBoolean(name, contents == "true");
        else if (type == "integer")
            key.SetInteger(name, NNumber(contents).GetInt32());
        else if (type == "double")
            key.SetDouble(name, NNumber(contents).GetFloat64());
        else if (type == "string")
            key.SetString(name, contents);
        else if (type == "binary")
        {
            const NData bytes = DecodeHex(contents.GetStdString());
            // An empty or malformed hex payload drops the value entirely, so a zero-length binary
            // value that was written out is not restored on reading.
            if (bytes.IsNotEmpty())
                key.SetBinary(name, (long long)bytes.GetSize(), bytes.GetData());
        }
    }
}

// Escapes text for XML; forAttribute selects the form used inside the quoted name attributes.
void CRegistry::EncodeStringKey(const NString& text, std::string& out, bool forAttribute)
{
    out += NXMLEncoder::EncodeText(text, forAttribute).GetStdString();
}

void CRegistry::EncodeBinaryKey(const void* bytes, long long size, std::string& out)
{
    // Lower-case hex, two digits per byte, high nibble first: byte 0xA7 becomes "a7", which
    // DecodeHex reads back.
    static const char digits[] = "0123456789abcdef";
    const auto* data = static_cast<const uint8_t*>(bytes);
    for (long long i = 0; i < size; ++i)
    {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
}

// Writes values before sub-keys, each in its map's case-insensitive name order. Values are
// indented 4*depth+4 spaces and sub-key tags 4*(depth+1), so at depth 0 both sit 4 spaces under
// the registry element. Only the key's own values are visited, so a redirected value is written
// under the key that actually holds it.
void CRegistry::WriteRegistryKey(const CRegistryKey& key, int depth, std::string& out) const
{
    char number[64];
    for (unsigned long i = 0; i < key.GetValueCount(); ++i)
    {
        const CRegistryValue* value = key.GetValueByIndex(i);
        AppendIndent(out, 4 * depth + 4);
        out += "<value name=\"";
        EncodeStringKey(key.GetValueNameByIndex(i), out, true);
        out += "\" type=\"";
        switch (value->GetType())
        {
        case kRegistryTypeBoolean:
            out += "boolean\">";
            out += value->GetBoolean() ? "true" : "false";
            break;
        case kRegistryTypeInteger:
            // %d keeps the integer exact.
            std::snprintf(number, sizeof(number), "%d", value->GetInteger());
            out += "integer\">";
            out += number;
            break;
        case kRegistryTypeDouble:
            out += "double\">";
            // %f keeps six decimal places, so a double such as 1e-7 is written as 0.000000 and
            // reads back as 0.
            std::snprintf(number, sizeof(number), "%f", value->GetDouble());
            out += number;
            break;
        case kRegistryTypeString:
            out += "string\">";
            EncodeStringKey(value->GetString(), out, false);
            break;
        case kRegistryTypeBinary:
        {
            long long size = 0;
            const void* bytes = value->GetBinary(size);
            out += "binary\">";
            EncodeBinaryKey(bytes, size, out);
            break;
        }
        // A value of unknown type is written with empty contents, and ParseNode skips it on
        // reading.
        default: out += "unknown\">"; break;
        }
        out += "</value>\n";
    }
    for (unsigned long i = 0; i < key.GetSubKeyCount(); ++i)
    {
        const CRegistryKey* sub = key.GetSubKeyByIndex(i);
        AppendIndent(out, 4 * (depth + 1));
        out += "<key name=\"";
        EncodeStringKey(sub->GetName(), out, true);
        out += "\">\n";
        WriteRegistryKey(*sub, depth + 1, out);
        AppendIndent(out, 4 * (depth + 1));
        out += "</key>\n";
    }
}

// Always produces a complete document, with an empty registry element when there is no tree.
NString CRegistry::EncodeRegistry() const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry>\n";
    if (mRoot != nullptr)
        WriteRegistryKey(*mRoot, 0, out);
    out += "</registry>\n";
    return NString(out);
}

NStatus CRegistry::WriteRegistry()
{
    // After Close, or before a successful Open, there is nothing to write.
    if (mRoot == nullptr || !mFile.IsValid())
        return kNErrParam;
    if (mRoot->GetSubKeyCount() == 0 && mRoot->GetValueCount() == 0)
    {
        // An empty registry is never written; having no file to delete is no failure.
        if (mFile.GetKind(false) == NFileKind::None)
            return kNoErr;
        // Removing the file makes a later read start from an empty tree as well.
        return mFile.Delete();
    }

    const NString text = EncodeRegistry();
    // Open always sets mJournaled to false, so the temporary-file path below is the one taken.
    if (mJournaled)
        return CFileUtilities::WriteText(mFile, text, NStringEncoding::UTF8);

    // Writing to path~ and then renaming replaces the file in one step, so a failed write leaves
    // the old file as it was.
    const NFile temporary(mFile.GetPath() + "~");
    const NStatus status = CFileUtilities::WriteText(temporary, text, NStringEncoding::UTF8);
    if (status != kNoErr)
        return status;
    // If the rename fails, the temporary file stays behind and an errno-based status is returned.
    if (std::rename(temporary.GetPathUTF8().c_str(), mFile.GetPathUTF8().c_str()) != 0)
        return NFileUtilities::GetErrno();
    return kNoErr;
}

NStatus CRegistry::Flush()
{
    return mRoot != nullptr ? WriteRegistry() : kNoErr;
}

NStatus CRegistry::Close()
{
    if (mRoot == nullptr)
        return kNoErr;
    // The tree is freed even when writing fails; the write status is what Close returns.
    const NStatus status = WriteRegistry();
    delete mRoot;
    mRoot = nullptr;
    return status;
}

// Under rootName\AutoValueRemap\mappingSet, the keys sub-key lists key paths and the values
// sub-key lists key\value paths, each as an integer value. A nonzero value installs a redirection
// to a child named target of the listed key, and zero clears it. For example, a values entry
// "Audio\Volume" = 1 makes base\Audio send Volume to base\Audio\target. Listed keys and their
// target children are created if missing.
void CRegistry::ApplyRemaps(const NString& rootName, const NString& mappingSet, const NString& target)
{
    if (mRoot == nullptr)
        return;
    const NString separator("\\");
    CRegistryKey* base = mRoot->FindSubKey(rootName, separator);
    if (base == nullptr)
        return;
    CRegistryKey* remaps = base->FindSubKey(NString("AutoValueRemap\\") + mappingSet, separator);
    if (remaps == nullptr)
        return;

    if (CRegistryKey* keys = remaps->GetSubKey("keys"))
    {
        for (unsigned long i = 0; i < keys->GetValueCount(); ++i)
        {
            CRegistryKey* key = base->CreateSubKey(keys->GetValueNameByIndex(i), separator);
            CRegistryKey* redirected = key->CreateSubKey(target);
            // A whole-key redirection makes FindValue and SetValue try the target first for every
            // value name of this key.
            key->mKeyOverride = keys->GetIntegerByIndex(i, 0) != 0 ? redirected : nullptr;
        }
    }
    if (CRegistryKey* values = remaps->GetSubKey("values"))
    {
        for (unsigned long i = 0; i < values->GetValueCount(); ++i)
        {
            const std::string name = values->GetValueNameByIndex(i).GetStdString();
            const size_t split = name.rfind('\\');
            // A name with no backslash is a value of base itself.
            const NString keyPath(split == std::string::npos ? std::string() : name.substr(0, split));
            const NString valueName(split == std::string::npos ? name : name.substr(split + 1));
            CRegistryKey* key = keyPath.IsEmpty() ? base : base->CreateSubKey(keyPath, separator);
            CRegistryKey* redirected = key->CreateSubKey(target);
            key->SetValueKeyOverride(valueName, values->GetIntegerByIndex(i, 0) != 0 ? redirected : nullptr);
        }
    }
}
