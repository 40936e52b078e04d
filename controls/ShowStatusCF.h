// TfrmShowStatus: the small modeless window of a long run (the data exports): a text and a gauge that
// steps once per record. Leans on the base form (QWForm) for its creation handler and code converter.
#pragma once
#include <string>

#include "controls/QWForm.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/StdCtrls.h"

class TfrmShowStatus : public TQWForm {
public:
    explicit TfrmShowStatus(TComponent* owner) : TQWForm(owner) {}
    // OnDestroy names a handler of this class: it runs while the class is still whole.
    ~TfrmShowStatus() override { BeforeDestruction(); }
    std::string ClassName() const override { return "TfrmShowStatus"; }

    TBevel* Bevel1 = nullptr;
    TGauge* StatusBar = nullptr;
    TLabel* Label1 = nullptr;

    // Caption and label become Text (converted by the display mode); a range other than 0..0 shows
    // the gauge at Min, 0..0 hides it; then the window shows modelessly and paints at once.
    void ShowProgress(const std::string& Text, int Min, int Max);
    // One step, never past the maximum.
    void StepIt();
    // The form's normal close; the caller frees the window.
    void CloseProgress();

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* /*Sender*/) {}
};

// Keeps this unit (and its registration) linked wherever forms are.
void RegisterShowStatusCFClasses();
