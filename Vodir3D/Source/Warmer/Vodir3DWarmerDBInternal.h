#pragma once

#include "Warmer/Vodir3DWarmerDB.h"

#include "NDBResult.h"

// Helpers shared by the object store and the file migrations.
inline NData IDData(const NDigest128& id)
{
    return NData(sizeof(id.bytes), id.bytes);
}

// A stored id; a value that is not exactly 16 bytes reads as the all-zero id.
inline NDigest128 ReadID(const NDBResult& row, size_t column)
{
    const NData data = row.GetData(column);
    return data.GetSize() == sizeof(NDigest128::bytes) ? NDigest128::FromBytes(data.GetData()) : NDigest128();
}

inline void RenameLinks(K3DWarmerLinkList& links, const K3DWarmerIDMap& renames)
{
    for (K3DWarmerLink& link : links)
    {
        auto rename = renames.find(link.id);
        if (rename != renames.end())
            link.id = rename->second;
    }
}
