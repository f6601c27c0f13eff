#pragma once

// The game's documents. Least form: there is no document list yet.
class CVodirDocumentationManager
{
  public:
    static CVodirDocumentationManager* Get()
    {
        static CVodirDocumentationManager sInstance;
        return &sInstance;
    }
    static void Terminate() {}
};
