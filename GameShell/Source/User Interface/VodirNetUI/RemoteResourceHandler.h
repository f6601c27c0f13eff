/*
 * Bridges the remote resource service's progress callbacks to the page through the JavaScript
 * property handler interface. The callbacks hand over each resource's description, progress and
 * cancel function. These fit the ResourceState records kept in a map keyed by string. GetValue and
 * SetValue serve the six property names declared below, all state sits behind one recursive mutex,
 * and Update is a separate public entry point.
 */
#pragma once

#include "RemoteResources/CVodirRemoteResourceUI.h"
#include "WebView/JSPropertyHandler.h"

#include <map>
#include <mutex>

// Shows in the page the progress of the remote resource downloads: the current resource's name, status line
// and fraction done, and a cancel button while it can be cancelled.
class RemoteResourceHandler : public JSInterface::PropertyHandler, public CVodirRemoteResourceUI
{
  public:
    static constexpr const char* kPropertyRemoteResourceName = "RemoteResourceName";
    static constexpr const char* kPropertyRemoteResourceStatus = "RemoteResourceStatus";
    static constexpr const char* kPropertyRemoteResourceProgress = "RemoteResourceProgress";
    static constexpr const char* kPropertyRemoteResourceStatusVisible = "RemoteResourceStatusVisible";
    static constexpr const char* kPropertyRemoteResourceCancelEnabled = "RemoteResourceCancelEnabled";
    static constexpr const char* kPropertyRemoteResourceCancel = "RemoteResourceCancel";

    // Holds what the resource callbacks deliver for one resource: its name, its latest progress
    // and the function that cancels it.
    struct ResourceState
    {
        NString name;
        CancelFunction cancel;
        ResourceProgress progress;
    };

    RemoteResourceHandler() = default;
    ~RemoteResourceHandler() override;

    void Register(JSInterface::PropertyManager* manager) override;
    // Nothing is persisted: both settings hooks are empty.
    void LoadSettings() override {}
    void SaveSettings() override {}
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;

    void Update();

    // Returns a fixed value and shows nothing itself; HideProgress likewise does nothing, so
    // progress reaches the user through the page properties.
    int ShowProgress() override { return -12; }
    void HideProgress() override {}
    // Action start and per-resource success or failure are ignored here, cancel function included.
    // The only cancel function this class can keep is therefore the one passed to OnResourceBegin.
    void OnActionBegin(Action, const CancelFunction&) override {}
    void OnActionSucceed(Action action) override;
    void OnActionFail(Action action, CVodirRemoteResource::Error error) override;
    void OnResourceBegin(const ResourceDescription& description, const ResourceProgress& progress,
                         const CancelFunction& cancel) override;
    void OnResourceProgress(const NString& identifier, const ResourceProgress& progress) override;
    void OnResourceSucceed(const NString&) override {}
    void OnResourceFail(const NString&, CVodirRemoteResource::Error) override {}

  private:
    void EndAction(Action action);

    // Recursive: a cancel operation may report back from inside.
    std::recursive_mutex mLock;
    NString mCurrent;
    // Ordered map, so walking it visits resources by key order, not by arrival.
    std::map<NString, ResourceState> mStates;
    bool mAttached = false;
};
