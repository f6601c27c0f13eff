#pragma once

#include "NDBHandle.h"
#include "NFile.h"
#include "Warmer/Vodir3DWarmerObject.h"
#include "Warmer/Vodir3DWarmerTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// A fresh folder under /tmp for one warmer test, deleted afterwards, with helpers to build store files.
class WarmerTestFolder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/vodir3d-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mFolder = NFile(pattern.c_str());
    }
    void TearDown() override
    {
        if (mFolder.IsValid())
            NFile(mFolder).Delete();
    }

    NFile Child(const char* name) const { return mFolder.GetChild(name); }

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

    static NData Bytes(const std::string& text) { return NData(text.size(), text.data()); }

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

    NFile mFolder;
};
