// TfrmOVInfo: the sign-off status window of a document sent to the workflow. It lists the history's
// steps in a string grid sized to them and saves the grid as a fixed-width text file on request.
// Leans on TQWForm, the platform string grid and the save dialog.
#pragma once
#include <string>

#include "controls/QWForm.h"
#include "platform/variant/OleVariant.h"

class TButton;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TSaveDialog;
class TStringGrid;

class TfrmOVInfo : public TQWForm {
public:
    explicit TfrmOVInfo(TComponent* owner) : TQWForm(owner) {}
    std::string ClassName() const override { return "TfrmOVInfo"; }

    // ---- parts of the definition ----
    TStringGrid* StringGrid1 = nullptr;
    TPanel* Panel1 = nullptr;
    TButton* btnOK = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* N1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;

    // ---- operations ----
    void SetHeaders();
    // One row per step of the history (see SignOffHistory), the window sized to the rows.
    void FillGrid(const OleVariant& History);
    // The grid as text lines, each cell padded to its column's width in characters (code page bytes).
    void SaveGridAsText(const std::string& FileName);

    // ---- handlers bound by the definition ----
    void N1Click(TObject* Sender);
};

// The window over the history, shown modally and freed; Owner (may be nullptr) owns it meanwhile.
void ShowSignOffStatus(const OleVariant& History, TComponent* Owner = nullptr);
// Keeps this unit (and its class registration) linked.
void RegisterOVInfoClasses();
// The header/body screens show a document's sign-off history in this window.
void RegisterSignOffWindow();
