#pragma once

#include "NDBHandle.h"
#include "NFile.h"
#include "Testing/NTestFolder.h"
#include "Warmer/Vodir3DWarmerObject.h"
#include "Warmer/Vodir3DWarmerTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A scratch folder for one warmer test, with helpers to build store files.
class WarmerTestFolder : public NTestFolder
{
  protected:
    // Runs statements on a file directly (fixtures of older schemas, inspection of results).
    static void RunSQL(const NFile& file, const std::vector<std::string>& statements)
    {
        NDBHandle db;
        ASSERT_EQ(db.Open(file), kNoErr);
        for (const std::string& sql : statements)
            ASSERT_EQ(db.Execute(NString(sql)), kNoErr) << sql << ": " << db.GetLastError().GetUTF8();
    }

    // The first column of every row of `sql`, as text.
    static std::vector<std::string> QueryText(const NFile& file, const char* sql)
    {
        NDBHandle db;
        std::vector<std::string> rows;
        if (db.Open(file, kNDBReadOnly) != kNoErr)
            return rows;
        db.Execute(sql, [&](const NDBResult& row) { rows.push_back(row.GetString(0).GetStdString()); });
        return rows;
    }

    // A shader object of `className` with one state blob.
    static std::unique_ptr<Vodir3DWarmerObject> MakeShader(const char* className, const std::string& code)
    {
        auto object = std::make_unique<Vodir3DWarmerObject>(nullptr, className, false);
        object->SetState(K3DWarmerFourCC("dxbc"), Bytes(code));
        return object;
    }

    // A pipeline of `className` over the given vertex and fragment shaders.
    static std::unique_ptr<Vodir3DWarmerObject> MakePipeline(const char* className, Vodir3DWarmerObject& vertex,
                                                             Vodir3DWarmerObject& fragment, const std::string& desc)
    {
        auto object = std::make_unique<Vodir3DWarmerObject>(nullptr, className, false);
        object->SetDependencies({K3DWarmerLink{K3DWarmerFourCC("wver"), vertex.GetID()},
                                 K3DWarmerLink{K3DWarmerFourCC("wfrg"), fragment.GetID()}});
        object->SetState(K3DWarmerFourCC("pipe"), Bytes(desc));
        return object;
    }
};
