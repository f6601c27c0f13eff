/*
 * Builds one search transformer per destination folder from per-folder options. A base transformer
 * with native sub-path search and the given extensions seeds a cache keyed by (casing, type). For
 * each destination, the options map is walked in reverse of its key order, and every key that is a
 * text prefix of the destination may fill a still-zero type or casing. Values left at zero fall
 * back to file type and native search. Destinations that end with the same pair are given values
 * of the same cached transformer.
 */
#include "VFS/CVodirVFSXMLBuilder.h"

#include <utility>

std::map<NString, CVodirVFSTransformer>
CVodirVFSXMLBuilder::BuildTransformers(const std::vector<NString>& destinations,
                                       const std::map<NString, KVFSOptionsInfo>& dstOptions,
                                       const std::unordered_map<NString, NString>& extensions)
{
    CVodirVFSTransformer base;
    base.SetSearchMethod(kSubpathSearchNative);
    base.SetExtensions(extensions);
    std::map<std::pair<uint32_t, uint32_t>, CVodirVFSTransformer> shared;
    shared.emplace(std::make_pair(uint32_t(kSubpathSearchNative), uint32_t(kVFSTypeFile)), base);

    std::map<NString, CVodirVFSTransformer> result;
    for (const NString& destination : destinations)
    {
        // The deepest configured folder wins field by field; the match is on text, not on components. Mode
        // and caching do not go into the transformer.
        uint32_t type = 0, casing = 0;
        const std::string& path = destination.GetStdString();
        for (auto entry = dstOptions.rbegin(); entry != dstOptions.rend(); ++entry)
        {
            if (path.compare(0, entry->first.GetUTF8Size(), entry->first.GetStdString()) != 0)
                continue;
            const KVFSOptionsInfo& options = entry->second;
            // Zero means unset. For example, with "a" → type 2 and "a/b" → casing 1, destination
            // "a/b/c" visits "a/b" first and gets casing 1, then "a" supplies type 2, giving key
            // (1, 2).
            type = type != 0 ? type : options.type;
            casing = casing != 0 ? casing : options.casing;
        }
        type = type != 0 ? type : uint32_t(kVFSTypeFile);
        casing = casing != 0 ? casing : uint32_t(kSubpathSearchNative);

        const auto key = std::make_pair(casing, type);
        auto found = shared.find(key);
        // A pair not yet seen gets a new transformer derived from the base, so it keeps the base's
        // extensions.
        if (found == shared.end())
        {
            CVodirVFSTransformer transformer(base);
            transformer.SetSearchMethod(VSubpathSearchMethod(casing));
            transformer.SetType(KVFSType(type));
            found = shared.emplace(key, transformer).first;
        }
        // The map stores transformers by value, so each destination holds its own object. A
        // repeated destination is simply assigned again.
        result[destination] = found->second;
    }
    return result;
}
