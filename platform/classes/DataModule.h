// Data modules: non-visual containers of data sets and their helpers, created from a form definition
// like forms but without a window, so that the data-module chain builds and runs without Qt.
// Leans on the component model (Classes.h) and the class registry (TypInfo.h).
#pragma once
#include "platform/classes/Classes.h"
#include "platform/classes/Events.h"

class TDataModule : public TComponent {
public:
    explicit TDataModule(TComponent* owner);
    ~TDataModule() override;
    std::string ClassName() const override { return "TDataModule"; }

    // Fires OnCreate once; whoever creates the module calls it after its definition has been read.
    void DoCreate();
    // Fires OnDestroy once. Deleting a module directly fires it from this destructor, after the
    // descendant's own parts are gone: descendants whose handler needs them call it first.
    void BeforeDestruction();
    // OnDestroy, then delete.
    void Free();

    TNotifyEvent OnCreate, OnDestroy;
    // Where the designer placed the module; kept for the definitions that carry it.
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool OldCreateOrder = false;

private:
    bool created_ = false;
    bool destroyFired_ = false;
};
