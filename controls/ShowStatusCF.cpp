/*
 * Drives a modeless progress window: ShowProgress sets the texts and range and paints the window,
 * StepIt then advances the gauge by one per call, and CloseProgress closes it.
 */
#include "controls/ShowStatusCF.h"

#include <QApplication>

#include "platform/classes/TypInfo.h"

void TfrmShowStatus::FormCreate(TObject* Sender) { TQWForm::FormCreate(Sender); }

void TfrmShowStatus::ShowProgress(const std::string& Text, int Min, int Max) {
    const TCodePageMode mode = static_cast<TCodePageMode>(DisplayConvertMode());
    SetCaption(Text);
    if (QwConverter) QwConverter->ConvertCaption(this, mode);
    Label1->SetCaption(Text);
    if (QwConverter) {
        QwConverter->ConvertCaption(Label1, mode);
        QwConverter->ConvertFont(Label1, mode);
    }
    if (Min == 0 && Max == 0) {
        StatusBar->Hide();
    } else {
        // A reversed range shrinks to its lower bound: 5..3 becomes 5..5.
        if (Max < Min) Max = Min;
        // In the order the gauge accepts: its minimum may never pass its maximum.
        if (Min > StatusBar->MaxValue()) {
            // From a gauge at 0..100 to 200..300, the maximum must rise to 300 before the minimum
            // can be 200.
            StatusBar->SetMaxValue(Max);
            StatusBar->SetMinValue(Min);
        } else {
            // From 200..300 to 0..50, the minimum drops first, or the maximum of 50 would fall
            // below 200.
            StatusBar->SetMinValue(Min);
            StatusBar->SetMaxValue(Max);
        }
        StatusBar->SetProgress(StatusBar->MinValue());
        StatusBar->Show();
    }
    Show();
    Repaint();
    // The run that follows blocks the event loop: let the window appear now.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmShowStatus::StepIt() {
    // Calls beyond the maximum change nothing.
    if (StatusBar->Progress() < StatusBar->MaxValue()) StatusBar->SetProgress(StatusBar->Progress() + 1);
}

void TfrmShowStatus::CloseProgress() { Close(); }

void RegisterShowStatusCFClasses() {}

// The compiler does not check these name strings against the members they bind.
QW_REGISTER_CLASS(TfrmShowStatus, TQWForm) {
    c.Field("Bevel1", &TfrmShowStatus::Bevel1);
    c.Field("StatusBar", &TfrmShowStatus::StatusBar);
    c.Field("Label1", &TfrmShowStatus::Label1);
    c.Handler("FormCreate", &TfrmShowStatus::FormCreate);
    c.Handler("FormDestroy", &TfrmShowStatus::FormDestroy);
}
