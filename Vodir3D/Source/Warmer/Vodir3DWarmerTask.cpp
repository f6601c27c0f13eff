/*
 * Runs one batch of a request on the pool. ProcessObjects prepares each object's state through its
 * client and creates its native, then Run hands the created objects, the id renames and the
 * failure reasons to the warmer. Objects leave mBatch for mCreated or are destroyed, while mIDs
 * keeps every id of the batch for the request. The destructor tells the request in every case, so
 * a dropped task also ends its part.
 */
#include "Warmer/Vodir3DWarmerTask.h"

#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerClient.h"
#include "Warmer/Vodir3DWarmerObject.h"
#include "Warmer/Vodir3DWarmerRequest.h"

Vodir3DWarmerTask::Vodir3DWarmerTask(Vodir3DWarmer* warmer, Vodir3DWarmerRequest* request,
                                     std::vector<std::unique_ptr<Vodir3DWarmerObject>> batch)
    : mWarmer(warmer), mRequest(request), mBatch(std::move(batch))
{
    // Ids are taken now, while the batch still holds the objects, since ProcessObjects empties it.
    for (auto& object : mBatch)
        mIDs.insert(object->GetID());
}

Vodir3DWarmerTask::~Vodir3DWarmerTask()
{
    // Natives made by a task that never handed them over are destroyed with their objects first.
    mCreated.clear();
    mBatch.clear();
    // Called last, once every object of the task has been destroyed.
    if (mRequest != nullptr)
        mRequest->TaskFinished(this);
}

void Vodir3DWarmerTask::Run()
{
    ProcessObjects();
    // Replacements are stored before the store renames the objects they replace.
    if (!mCreated.empty())
        mWarmer->AddObjects(mCreated);
    if (!mReplacements.empty())
        mWarmer->ReplaceObjects(mReplacements);
    if (!mFailures.empty())
    {
        std::unordered_map<NDigest128, K3DWarmerReason> failures(mFailures.begin(), mFailures.end());
        mWarmer->SetLoadFailed(failures);
    }
}

void Vodir3DWarmerTask::ProcessObjects()
{
    std::vector<std::unique_ptr<Vodir3DWarmerObject>> create;
    for (auto& object : mBatch)
    {
        const NDigest128 id = object->GetID();
        Vodir3DWarmerClient* client = object->GetClient();
        // An object without a client counts as a failed preparation.
        const NStatus status = client != nullptr ? client->StatePrepare(*object) : kNErrParam;
        if (status == kNoErr)
        {
            create.push_back(std::move(object));
        }
        else if (status == kK3DWarmerErrStateRewritten)
        {
            // The rewritten state is new content: it gets an object, and an id, of its own.
            auto replacement = std::make_unique<Vodir3DWarmerObject>(client, object->GetClass(), true);
            replacement->SetDependencies(object->GetDependencies());
            replacement->SetName(object->GetName());
            for (const K3DWarmerLink& link : object->GetStates())
                replacement->SetState(link.tag, object->GetState(link.tag));
            // The copy's id is computed from its own copied content, so rewritten state gives a
            // different id.
            const NDigest128 newID = replacement->GetID();
            // An unchanged id means the rewrite produced no new content, so the original is kept
            // and no rename is recorded.
            if (newID != id)
            {
                mReplacements[id] = newID;
                create.push_back(std::move(replacement));
            }
            else
            {
                create.push_back(std::move(object));
            }
        }
        else if (status == kNErrNotSupported)
        {
            mFailures[id] = kK3DWarmerReasonPrepareUnsupported;
        }
        else
        {
            mFailures[id] = kK3DWarmerReasonPrepareFailed;
        }
    }
    // Objects that were replaced or refused are destroyed here; their ids stay in mIDs.
    mBatch.clear();

    for (auto& object : create)
    {
        const NDigest128 id = object->GetID();
        if (object->CreateNative() != nullptr)
            mCreated.push_back(std::move(object));
        else
        {
            mFailures[id] = kK3DWarmerReasonCreateFailed;
            object.reset();
        }
        // Checked after each creation, so a cancel lets the current object finish. Objects not yet
        // created are destroyed with create, and are recorded neither as created nor as failed.
        if (IsCancelled())
            break;
    }
}
