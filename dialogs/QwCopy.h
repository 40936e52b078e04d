// TfrmCopy "复制": the two-step dialog of a header/body screen's copy command. The first page takes
// the source document's keys (prefilled from the current record) and has the screen read it and start
// a new document; the second page binds the key edits to the new record, so the user types its keys
// straight into it. The dialog hands back what the screen's reading step produced.
// Leans on TQWForm, TfrmDouble (ReadCopySource, HandleF2Key) and the lookup button of controls/QwkEdit.
#pragma once
#include <array>
#include <string>

#include "controls/QWForm.h"
#include "platform/variant/OleVariant.h"

class TBitBtn;
class TDBEdit;
class TDataSet;
class TDataSource;
class TEdit;
class TF2Button;
class TGroupBox;
class TLabel;
class TPageControl;
class TPanel;
class TTabSheet;
class TfrmDouble;

// The dialog has this many key rows; further keys are not shown.
inline constexpr int kCopyKeyRows = 8;
// How many key rows a comma list of key fields sets up.
int CopyKeyRowCount(const std::string& KeyFields);
// Whether row Row (from 1) of Rows shows its lookup button: every row but the last, and a single row.
bool CopyLookupButtonShown(int Row, int Rows);

class TfrmCopy : public TQWForm {
public:
    explicit TfrmCopy(TComponent* owner);
    std::string ClassName() const override { return "TfrmCopy"; }

    // ---- parts of the definition ----
    TPageControl* pgCopy = nullptr;
    TTabSheet* tbsSource = nullptr;
    TTabSheet* tbsDest = nullptr;
    TGroupBox* gbSource = nullptr;
    TGroupBox* gbDest = nullptr;
    TPanel* pnlBottom = nullptr;
    TBitBtn* BBOK = nullptr;
    TBitBtn* BBCancel = nullptr;
    TBitBtn* BBPrior = nullptr;
    // Rows 1 to 8 of both pages, index 0 for row 1 (found by name when the definition is read).
    std::array<TLabel*, kCopyKeyRows> lblSource{};
    std::array<TEdit*, kCopyKeyRows> edSource{};
    std::array<TLabel*, kCopyKeyRows> lblDest{};
    std::array<TDBEdit*, kCopyKeyRows> edDest{};
    std::array<TF2Button*, kCopyKeyRows> btnDest{};

    // ---- state ----
    bool AllowBlank = false;
    OleVariant SourceKeys;
    OleVariant HeadValues;
    OleVariant BodyRows;
    OleVariant RowExtras;

    // ---- operations ----
    // Rows for the key fields of SourceDataSet; the destination edits bound to DestDataSource.
    void SetupKeyRows(TDataSet* SourceDataSet, TDataSource* DestDataSource, const std::string& KeyFields);
    // The visible source edits' texts in row order and one unassigned element; unassigned (the
    // message shown, the edit focused) when one is empty.
    OleVariant GetSourceKeyValues();
    // Unless AllowBlank: every row shown on both pages has a source and a destination text.
    bool ValidateDestination();
    // The owner screen, nullptr when the owner is not a header/body screen.
    TfrmDouble* OwnerScreen() const;

    // ---- handlers bound by the definition ----
    void FormCreate(TObject* Sender);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void BBOKClick(TObject* Sender);

protected:
    // The lookup buttons' message: the owner screen's F2 for their edit.
    void UMF2Key(TLookupMessage& Message) override;

private:
    void ShowBlankMessage(int Row);
};

// Shows the copy dialog over Owner; true when it closed with OK, the three arrays then hold what the
// screen's reading step produced. The dialog is freed in every case.
bool ExecuteCopyDialog(TfrmDouble& Owner, TDataSet* SourceDataSet, TDataSource* DestDataSource,
                       const std::string& KeyFields, OleVariant& HeadValues, OleVariant& BodyRows,
                       OleVariant& RowExtras, bool AllowBlank);
// Installs the dialog as the header/body screens' copy dialog; keeps this unit linked.
void RegisterCopyDialog();
