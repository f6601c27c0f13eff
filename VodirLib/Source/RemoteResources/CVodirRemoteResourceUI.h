/*
 * Declares the interface between the remote-resource feature and its UI. It holds the value types
 * handed to the UI, the callback types through which a subclass answers questions, the virtual
 * hooks a subclass overrides and the static text helpers the subclasses use.
 */
#pragma once

#include "RemoteResources/CVodirRemoteResource.h"

#include "NString.h"

#include <cstdint>
#include <functional>
#include <vector>

// How the remote-resource feature talks to the player: reports of an action and of each resource within it,
// and questions answered through callbacks. Operations returning an int answer -12 when this interface does
// not handle the call and 0 when it does.
class CVodirRemoteResourceUI
{
  public:
    enum Action : int32_t
    {
        kActionDownload = 0,
    };
    // Must equal the number of Action enumerators; subclasses size their per-action arrays with it
    // and drop actions at or beyond it.
    static constexpr size_t kActionCount = 1;

    enum ResourceAction : int32_t
    {
        kResourceActionDownload = 0,
    };

    struct ResourceDescription
    {
        NString identifier;
        NString name; // may be empty
    };

    enum Source : int32_t
    {
        kSourceNone = 0,
        kSourceKDR = 1,
        kSourceODR = 2,
    };

    enum State : int32_t
    {
        kStateProcessing = 0,
        kStateConnecting = 1,
        kStateDownloading = 2,
        kStateInstalling = 3,
        // The default state; GetResourceProgressDescription returns an empty text for it.
        kStateNone = 5,
    };

    struct ResourceProgress
    {
        // Held as int32_t rather than the enum types, so unknown values can arrive; an unknown
        // state is described as empty text.
        int32_t source = kSourceNone;
        int32_t state = kStateNone;
        // Enables or disables the progress alert's Cancel button for this resource.
        bool cancellable = false;
        double totalSize = 0.0;     // bytes
        // Multiplied by 100 for the percentage and by totalSize for the bytes done.
        double progress = 0.0;      // 0 to 1
        double timeRemaining = 0.0; // seconds
    };

    enum DownloadReason : int32_t
    {
        kReasonNewContent = 0,
        kReasonUpdates = 1,
    };

    struct DownloadRequest
    {
        struct Desc
        {
            NString identifier;
            NString description;
            // The checkbox starts in this state when the alert offers options.
            bool selected = false;
        };
        std::vector<Desc> items;
        // Picks the alert's title and its confirming button.
        DownloadReason reason = kReasonNewContent;
    };

    struct DownloadResponse
    {
        // The chosen identifiers; this list is empty when the question was cancelled.
        std::vector<NString> identifiers;
        bool cancelled = false;
    };

    using CancelFunction = std::function<void()>;
    using DownloadAnswer = std::function<void(DownloadResponse&&)>;
    using RetryAnswer = std::function<void(bool)>;

    CVodirRemoteResourceUI() = default;
    // Virtual so that subclasses are destroyed correctly through a base pointer.
    virtual ~CVodirRemoteResourceUI() = default;

    // A subclass answers 0 when it shows progress; the base answers not-handled.
    virtual int ShowProgress();
    virtual void HideProgress() {}
    virtual void OnActionBegin(Action action, const CancelFunction& cancel);
    virtual void OnActionSucceed(Action action);
    virtual void OnActionFail(Action action, CVodirRemoteResource::Error error);
    virtual void OnResourceBegin(const ResourceDescription& description, const ResourceProgress& progress,
                                 const CancelFunction& cancel);
    virtual void OnResourceProgress(const NString& identifier, const ResourceProgress& progress);
    virtual void OnResourceSucceed(const NString& identifier);
    virtual void OnResourceFail(const NString& identifier, CVodirRemoteResource::Error error);
    // `answer` receives the chosen identifiers or a cancellation; implementations that ask return
    // 0 and answer later from the alert's callback.
    virtual int AskDownload(const DownloadAnswer& answer, bool cancellable, const DownloadRequest& request);
    virtual int AskSucceed();
    virtual int AskRetryGeneric(const RetryAnswer& answer, bool cancellable, CVodirRemoteResource::Error error);
    virtual int AskRetryNoSpace(const RetryAnswer& answer, bool cancellable, unsigned long requiredBytes);
    virtual int AskRetryNoConnection(const RetryAnswer& answer, bool cancellable);
    virtual int AskRetryWithCellular(const RetryAnswer& answer, bool cancellable);

    static NString GetActionDescription(Action action);
    static NString GetResourceDescription(ResourceAction action, const NString& name);
    static NString GetResourceProgressDescription(const ResourceProgress& progress);
    static NString SizeToString(double bytes);
    // Whole hours, minutes and seconds, two digits each: "01:02:05". "--:--:--" when not finite.
    static NString DurationToString(double seconds);
};
