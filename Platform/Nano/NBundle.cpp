#include "NBundle.h"

#include "NArray.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

namespace
{
std::mutex gMainLock;
NFile gMainFolder;

constexpr int kMaxDepth = 256;

// A small JSON reader for the information files; the whole text must be one object.
class InfoReader
{
  public:
    explicit InfoReader(const std::string& text) : mText(text) {}

    bool ReadObjectDocument(NDictionary& result)
    {
        SkipSpace();
        NVariant value;
        if (Peek() != '{' || !ReadValue(value, 0))
            return false;
        SkipSpace();
        if (mPos != mText.size())
            return false;
        result = *value.GetValue<NDictionary>();
        return true;
    }

  private:
    char Peek() const { return mPos < mText.size() ? mText[mPos] : '\0'; }

    void SkipSpace()
    {
        while (mPos < mText.size() &&
               (mText[mPos] == ' ' || mText[mPos] == '\t' || mText[mPos] == '\n' || mText[mPos] == '\r'))
            mPos++;
    }

    bool Expect(const char* word)
    {
        std::string_view w(word);
        if (mText.compare(mPos, w.size(), w) != 0)
            return false;
        mPos += w.size();
        return true;
    }

    bool ReadValue(NVariant& value, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        SkipSpace();
        switch (Peek())
        {
            case '{':
                return ReadObject(value, depth);
            case '[':
                return ReadArray(value, depth);
            case '"':
            {
                std::string text;
                if (!ReadString(text))
                    return false;
                value = NVariant(NString(text));
                return true;
            }
            case 't':
                value = NVariant(true);
                return Expect("true");
            case 'f':
                value = NVariant(false);
                return Expect("false");
            case 'n':
                value = NVariant();
                return Expect("null");
            default:
                return ReadNumber(value);
        }
    }

    bool ReadObject(NVariant& value, int depth)
    {
        NDictionary object;
        mPos++;
        SkipSpace();
        if (Peek() == '}')
        {
            mPos++;
            value = NVariant(object);
            return true;
        }
        while (true)
        {
            SkipSpace();
            std::string key;
            if (Peek() != '"' || !ReadString(key))
                return false;
            SkipSpace();
            if (Peek() != ':')
                return false;
            mPos++;
            NVariant member;
            if (!ReadValue(member, depth + 1))
                return false;
            object.SetValue(NString(key), member);
            SkipSpace();
            if (Peek() == ',')
            {
                mPos++;
                continue;
            }
            if (Peek() != '}')
                return false;
            mPos++;
            value = NVariant(object);
            return true;
        }
    }

    bool ReadArray(NVariant& value, int depth)
    {
        NArray array;
        mPos++;
        SkipSpace();
        if (Peek() == ']')
        {
            mPos++;
            value = NVariant(array);
            return true;
        }
        while (true)
        {
            NVariant element;
            if (!ReadValue(element, depth + 1))
                return false;
            array.AppendValue(element);
            SkipSpace();
            if (Peek() == ',')
            {
                mPos++;
                continue;
            }
            if (Peek() != ']')
                return false;
            mPos++;
            value = NVariant(array);
            return true;
        }
    }

    bool ReadHex4(uint32_t& unit)
    {
        if (mPos + 4 > mText.size())
            return false;
        unit = 0;
        for (int i = 0; i < 4; i++)
        {
            char c = mText[mPos++];
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= uint32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    static void AppendUTF8(std::string& out, uint32_t cp)
    {
        if (cp < 0x80)
            out += char(cp);
        else if (cp < 0x800)
        {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
        else
        {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    bool ReadString(std::string& out)
    {
        mPos++; // opening quote
        while (mPos < mText.size())
        {
            char c = mText[mPos++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (mPos >= mText.size())
                return false;
            char e = mText[mPos++];
            switch (e)
            {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                {
                    uint32_t unit = 0;
                    if (!ReadHex4(unit))
                        return false;
                    if (unit >= 0xD800 && unit < 0xDC00)
                    {
                        // A high surrogate needs its low half.
                        uint32_t low = 0;
                        if (!Expect("\\u") || !ReadHex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    else if (unit >= 0xDC00 && unit <= 0xDFFF)
                    {
                        return false;
                    }
                    AppendUTF8(out, unit);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    bool ReadNumber(NVariant& value)
    {
        size_t start = mPos;
        if (Peek() == '-')
            mPos++;
        auto digits = [this]
        {
            size_t from = mPos;
            while (mPos < mText.size() && mText[mPos] >= '0' && mText[mPos] <= '9')
                mPos++;
            return mPos > from;
        };
        if (!digits())
            return false;
        bool whole = true;
        if (Peek() == '.')
        {
            mPos++;
            whole = false;
            if (!digits())
                return false;
        }
        if (Peek() == 'e' || Peek() == 'E')
        {
            mPos++;
            whole = false;
            if (Peek() == '+' || Peek() == '-')
                mPos++;
            if (!digits())
                return false;
        }
        std::string text = mText.substr(start, mPos - start);
        if (whole)
        {
            errno = 0;
            long long number = std::strtoll(text.c_str(), nullptr, 10);
            if (errno != ERANGE)
            {
                value = NVariant(int64_t(number));
                return true;
            }
        }
        value = NVariant(std::strtod(text.c_str(), nullptr));
        return true;
    }

    const std::string& mText;
    size_t mPos = 0;
};

NStatus ReadInfoFile(const NFile& file, NDictionary& result)
{
    result.Clear();
    if (!file.IsFile())
        return kNErrNotFound;
    NStatus err = kNoErr;
    NData data = file.GetData(&err);
    if (err != kNoErr)
        return err;
    std::string text(data.begin(), data.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    InfoReader reader(text);
    if (!reader.ReadObjectDocument(result))
    {
        result.Clear();
        return kNErrMalformed;
    }
    return kNoErr;
}

NFile GetExecutableFolder()
{
    char path[PATH_MAX] = {};
    ssize_t size = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (size <= 0)
        return NFile();
    return NFile(NString(std::string(path, size_t(size)))).GetParent();
}
} // namespace

NBundle::NBundle(const NFile& folder) : mFolder(folder)
{
    if (mFolder.IsValid())
        mInfoStatus = ReadInfoFile(mFolder.GetChild("Info.json"), mInfo);
}

NBundle NBundle::GetMain()
{
    NFile folder;
    {
        std::lock_guard lock(gMainLock);
        folder = gMainFolder;
    }
    if (!folder.IsValid())
    {
        if (const char* path = std::getenv("NANO_BUNDLE"); path != nullptr && *path != 0)
            folder = NFile(path);
        else
            folder = GetExecutableFolder();
    }
    return NBundle(folder);
}

void NBundle::SetMainFolder(const NFile& folder)
{
    std::lock_guard lock(gMainLock);
    gMainFolder = folder;
}

bool NBundle::IsValid() const
{
    return mFolder.IsDirectory();
}

NFile NBundle::GetResource(const NString& name, const NString& type, const NString& subFolder) const
{
    if (!mFolder.IsValid() || name.IsEmpty())
        return NFile();
    NFile folder = subFolder.IsEmpty() ? GetResources() : GetResources().GetChild(subFolder);
    NString fileName = type.IsEmpty() ? name : name + "." + type;
    NFile file = folder.GetChild(fileName);
    return file.Exists() ? file : NFile();
}

NFile NBundle::GetExecutable(const NString& name) const
{
    if (!mFolder.IsValid())
        return NFile();
    NString fileName = name;
    if (fileName.IsEmpty())
        fileName = GetInfoString(kNBundleExecutableKey);
    if (fileName.IsEmpty())
    {
        // "Game.app" holds the executable "Game".
        NFile named(mFolder);
        fileName = named.GetName();
        NString extension = named.GetExtension();
        if (!extension.IsEmpty())
            fileName = fileName.GetLeft(fileName.GetLength() - extension.GetLength() - 1);
    }
    return mFolder.GetChild(fileName);
}

NDictionary NBundle::GetInfoDictionary(const NString& localisation) const
{
    if (localisation.IsEmpty())
        return mInfo;
    NDictionary localised;
    NDictionary result = mInfo;
    if (ReadInfoFile(mFolder.GetChild(localisation + ".lproj/InfoPlist.json"), localised) == kNoErr)
        result.Join(localised);
    return result;
}

NString NBundle::GetInfoString(const NString& key) const
{
    return mInfo.GetValueString(key);
}
