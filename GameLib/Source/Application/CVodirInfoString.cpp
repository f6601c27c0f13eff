/*
 * Builds the system-information text that crash reports carry. GenerateInfoString takes a copy of
 * the installed facts provider under a lock and calls it outside the lock. It then adds account
 * details while the online login manager exists. Finally it hands the facts and the program
 * binary's Adler-32 checksum to FormatInfoString, which writes right-aligned labelled lines under
 * a rule of dashes.
 */
#include "Application/CVodirInfo.h"

#include "Files/CFileUtilities.h"
#include "Online/CVodirNetManager.h"
#include "Strings/CVodirLanguage.h"
#include "User/VodirNetUser.h"

#include <zlib.h>

#include <fstream>
#include <mutex>

namespace
{
// Guards gProvider, which SetInfoStringFactsProvider replaces and GenerateInfoString copies.
std::mutex gProviderLock;
CVodirInfo::InfoStringFactsProvider gProvider;

constexpr int kLabelWidth = 15;
// A newline and then seventeen spaces: the 15-column label plus the ": " separator, so a value's
// later lines start under its first character.
const NString kContinuation = "\n" + NString(std::string(kLabelWidth + 2, ' '));
} // namespace

void CVodirInfo::SetInfoStringFactsProvider(InfoStringFactsProvider provider)
{
    std::lock_guard hold(gProviderLock);
    gProvider = std::move(provider);
}

uint32_t CVodirInfo::GetFileChecksum(const NFile& file)
{
    std::ifstream stream(file.GetPath().GetStdString(), std::ios::binary);
    if (!stream)
        return 0;
    // Starts from 0, as the header states, rather than the 1 that zlib uses as its initial
    // Adler-32 value.
    uLong sum = 0;
    std::vector<char> buffer(65536);
    while (stream)
    {
        // Reads in 64 KiB blocks. The last read sets failbit, but gcount still reports the partial
        // block, so the loop tests gcount rather than the read's result.
        stream.read(buffer.data(), std::streamsize(buffer.size()));
        const std::streamsize got = stream.gcount();
        if (got <= 0)
            break;
        sum = adler32(sum, reinterpret_cast<const Bytef*>(buffer.data()), uInt(got));
    }
    return uint32_t(sum);
}

NString CVodirInfo::GenerateInfoString() const
{
    // The provider is copied under the lock and called after the lock is released, so a provider
    // that calls SetInfoStringFactsProvider itself cannot deadlock on the non-recursive mutex.
    InfoStringFactsProvider provider;
    {
        std::lock_guard hold(gProviderLock);
        provider = gProvider;
    }
    InfoStringFacts facts = provider ? provider() : InfoStringFacts();
    // The account, only while the online login manager exists.
    if (const CVodirNetManager* manager = CVodirNetManager::sVodirNetLoginManager)
    {
        facts.hasAccount = true;
        facts.accountName = manager->GetUsername();
        facts.loggedIn = VodirNetUser::IsLoggedIn();
    }
    return FormatInfoString(facts, GetFileChecksum(CFileUtilities::GetProgramBinary()));
}

NString CVodirInfo::FormatInfoString(const InfoStringFacts& facts, uint32_t checksum) const
{
    // Blank build lines are dropped, so the joined value has no empty continuation lines.
    std::vector<NString> build;
    for (const NString& line : facts.buildLines)
        if (line.IsNotEmpty())
            build.push_back(line);
    std::vector<std::pair<NString, NString>> pairs = {
        {"Build info", NString::Join(build, "\n")},
        {"App Version", facts.appVersion},
        {"OS Version", NString::Format("%@ (Build %@)", facts.osName + " " + facts.osVersion, facts.osBuild)},
        {"Delivery", GetDeliveryMethodString()},
        {"Language",
         NString::Format("%@ (%d)",
                         CVodirLanguage::GetISO639LanguageCodeFromISOCode(ISOLanguage(facts.language)),
                         int(facts.language))},
        {"Keyboard",
         NString::Format("%@ (%d)", CVodirLanguage::GetISO639LanguageCodeFromISOCode(ISOLanguage(0)), 0)},
    };
    if (facts.hasAccount)
        pairs.emplace_back("Pellam Account",
                           NString::Format("%@ (%slogged in)",
                                           facts.accountName.IsEmpty() ? NString("<none attempted this run>")
                                                                       : facts.accountName,
                                           facts.loggedIn ? "" : "not "));
    // Eight zero-padded upper-case hex digits; for example, 0x1A2B becomes 00001A2B. An unreadable
    // binary shows as 00000000.
    pairs.emplace_back("Checksum", NString::Format("%08X", unsigned(checksum)));

    NString text(std::string(75, '-') + "\n\n");
    for (const auto& [label, value] : pairs)
    {
        NString joined = value;
        joined.Replace("\n", kContinuation);
        // %*s right-aligns each label in 15 columns; for example, "Checksum" (8 characters) gets 7
        // leading spaces. Newlines inside the value become kContinuation first.
        text += NString::Format("%*s: %@\n", kLabelWidth, label.GetUTF8(), joined);
    }
    return text;
}
