#pragma once

#include "Forward.h"
#include "NThreadPool.h"
#include "Warmer/Vodir3DWarmerTypes.h"

#include <memory>
#include <unordered_map>
#include <vector>


// One batch of a preload request: prepares each object's state through its client, creates the natives
// outside any warmer lock and hands the results to the warmer. Its request is told when it is destroyed,
// whether it ran or was dropped.
class Vodir3DWarmerTask : public NThreadPoolTask
{
  public:
    Vodir3DWarmerTask(Vodir3DWarmer* warmer, Vodir3DWarmerRequest* request,
                      std::vector<std::unique_ptr<Vodir3DWarmerObject>> batch);
    ~Vodir3DWarmerTask() override;

    void Run() override;
    void ProcessObjects();

    Vodir3DWarmerRequest* GetRequest() const { return mRequest; }
    K3DWarmerIDSet GetObjectIDs() const { return mIDs; }

  private:
    Vodir3DWarmer* mWarmer;
    Vodir3DWarmerRequest* mRequest;
    std::vector<std::unique_ptr<Vodir3DWarmerObject>> mBatch;
    K3DWarmerIDSet mIDs;
    std::vector<std::unique_ptr<Vodir3DWarmerObject>> mCreated;
    K3DWarmerIDMap mReplacements;
    std::unordered_map<NDigest128, K3DWarmerReason> mFailures;
};
