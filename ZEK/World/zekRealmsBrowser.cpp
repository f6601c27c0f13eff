/*
 * Reads realm list XML files into RealmInfo entries. CBReader handles each element during parsing:
 * a realm element with a name, an existing folder and a description becomes an entry, and each
 * rejected one is logged and skipped. A default element records the default realm id.
 * RealLoadBlock then resolves that id to an index over the whole list. RealmsBrowser keeps a
 * process-wide list that each LoadFile appends to, while GetDefaultRealm works on a local list.
 */
#include "zekRealmsBrowser.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "Formats/ioXml.h"
#include "crDebug.h"

YOK::Debug::Category DbgCat_realms_browser("realms_browser", 5);

namespace ZEK
{

namespace
{

constexpr unsigned kOpenRead = 49;

// Each LoadFile appends to this list; Init resets only the index, while Done clears both.
std::vector<RealmInfo> s_vecRealms;
unsigned s_nDefaultRealm = 0;

class CBReader : public YOK::IXmlReader
{
  public:
    CBReader(std::vector<RealmInfo>& list, const std::string& base) : m_list(list), m_base(base) {}

    const char* BeginElement(const YOK::IXmlElement* element) override
    {
        static const YOK::StrID idTagRealm("realm"), idTagDefault("default"), idRealm("name"), idRealmDir("dir"),
            idRealmDesc("desc"), idDefaultRealm("realm");
        auto attr = [&](const YOK::StrID& name) {
            const char* v = element->GetAttrib(name);
            return std::string(v != nullptr ? v : "");
        };
        const YOK::StrID& tag = element->GetTagStrID();
        if (tag == idTagDefault)
        {
            // A later default element replaces an earlier one.
            m_default = YOK::StrID(attr(idDefaultRealm).c_str());
            return nullptr;
        }
        if (!(tag == idTagRealm))
            return nullptr;
        const std::string name = attr(idRealm);
        // The folder is the list file's folder, a slash, the dir attribute and a final slash; for
        // example, base "data/world" and dir "north" give "data/world/north/". With an empty base
        // the folder starts with "/".
        std::string folder = m_base + "/" + attr(idRealmDir);
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        const std::string desc = attr(idRealmDesc);
        // The checks run in order, so only the first failing one is logged for an entry.
        if (name.empty())
            DbgCat_realms_browser.Print("Realm name not set");
        else if (!YOK::FS::Exists(folder.c_str()))
            DbgCat_realms_browser.Print("Realm directory does not exist: %s", folder.c_str());
        else if (desc.empty())
            DbgCat_realms_browser.Print("Realm description not set");
        else
            m_list.emplace_back(YOK::StrID(name.c_str()), folder, desc);
        return nullptr;
    }
    const char* EndElement(const YOK::IXmlElement*) override { return nullptr; }

    const YOK::StrID& Default() const { return m_default; }

  private:
    std::vector<RealmInfo>& m_list;
    std::string m_base;
    YOK::StrID m_default;
};

} // namespace

bool RealLoadFile(const std::string& path, std::vector<RealmInfo>& list, unsigned& defaultIndex)
{
    if (!YOK::FS::Exists(path.c_str()))
    {
        DbgCat_realms_browser.Print("Realms xml file does not exist: %s\n", path.c_str());
        return false;
    }
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* error = YOK::FS::Open(block, path.c_str(), kOpenRead))
    {
        DbgCat_realms_browser.Print("Error opening realms xml file: %s\n%s", path.c_str(), error);
        return false;
    }
    return RealLoadBlock(block, path, list, defaultIndex);
}

bool RealLoadBlock(YOK::RCPtr<YOK::IBlock> block, const std::string& path, std::vector<RealmInfo>& list,
                   unsigned& defaultIndex)
{
    std::string base, file;
    // A path with no slash leaves base empty.
    if (path.find('/') != std::string::npos)
        YOK::SplitPath(path, base, file);
    YOK::RCPtr<YOK::IXmlParser> parser = YOK::XML::CreateXmlParser();
    CBReader reader(list, base);
    // On a parse error, entries appended before the failure stay in the list and defaultIndex is
    // left untouched.
    if (parser->Parse(block, &reader) != nullptr)
    {
        const char* text = parser->GetLastError() != nullptr ? parser->GetLastError() : "";
        DbgCat_realms_browser.Print("%s", text);
        DbgCat_realms_browser.Error("Error parsing %s: (%d : %d) : %s\n", path.c_str(), parser->GetLastErrorRow(),
                                    parser->GetLastErrorColumn(), text);
        return false;
    }
    // The index counts over the whole list, including entries from earlier loads. For example, a
    // list a, b, c with default b gives 1; an unset or unmatched default gives 0.
    defaultIndex = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (!(reader.Default() == YOK::StrID()) && list[i].m_id == reader.Default())
        {
            defaultIndex = unsigned(i);
            break;
        }
    return true;
}

namespace RealmsBrowser
{

void Init()
{
    s_nDefaultRealm = 0;
}

void Done()
{
    s_vecRealms.clear();
    s_nDefaultRealm = 0;
}

bool LoadFile(const std::string& path)
{
    return RealLoadFile(path, s_vecRealms, s_nDefaultRealm);
}

const std::vector<RealmInfo>& GetRealms()
{
    return s_vecRealms;
}

RealmInfo* GetDefault()
{
    // Also null on an empty list, since index 0 is not below size 0.
    return s_nDefaultRealm < s_vecRealms.size() ? &s_vecRealms[s_nDefaultRealm] : nullptr;
}

bool GetDefaultRealm(const std::string& path, RealmInfo& out)
{
    std::vector<RealmInfo> list;
    unsigned index = 0;
    // An empty file list fails here too, since index 0 is not below size 0.
    if (!RealLoadFile(path, list, index) || index >= list.size())
        return false;
    out = list[index];
    return true;
}

RealmInfo* FindRealm(const YOK::StrID& id)
{
    // Returns the first match. The pointer refers into the vector, so a later LoadFile that
    // appends may move the entry.
    for (RealmInfo& info : s_vecRealms)
        if (info.m_id == id)
            return &info;
    return nullptr;
}

} // namespace RealmsBrowser
} // namespace ZEK
