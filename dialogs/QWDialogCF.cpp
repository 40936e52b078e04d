// The dialog base: the screen's conventions at creation, Enter and the lookup keys, the date picker,
// the lookup window and the validator's checks for the controls of a dialog.
#include "dialogs/QWDialogCF.h"

#include <QWidget>

#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/LibStrs.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Grids.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/wwdbcomb.h"
#include "screens/RadicalCF.h"

namespace {

// A lookup answer's row holds one value per control; more controls than this are not a dialog's.
constexpr int kMaxPickedValues = 256;

// Anything but a one-dimensional array gives an empty list, so callers test only for emptiness.
// Elements past the limit are dropped without an error.
std::vector<OleVariant> Elements(const OleVariant& value) {
    const OleVariant& v = value.Deref();
    std::vector<OleVariant> out;
    if (!v.IsArray() || v.DimCount() != 1) return out;
    for (int i : VarArrayIndexes(v, 1)) {
        if (static_cast<int>(out.size()) >= kMaxPickedValues) break;
        out.push_back(v.GetElement({i}).Deref());
    }
    return out;
}

// A label its caption, an edit its text; other controls are left alone.
void FillControl(TControl* control, const OleVariant& value) {
    // Null and unassigned values become empty text, so a blank column clears what the control
    // showed before instead of leaving it.
    const std::string text = value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
    if (auto* label = dynamic_cast<TLabel*>(control))
        label->SetCaption(text);
    else if (auto* edit = dynamic_cast<TCustomEdit*>(control))
        edit->SetText(text);
}

}  // namespace

void SetDialogButtonPictures(TBitBtn* OK, TBitBtn* Cancel) {
    if (BuildFeatures().RunTimeDisabledGlyphs) return;
    if (OK) {
        const TBitmap glyph = StandardButtonGlyph(bkOK);
        OK->SetGlyph(&glyph);
        OK->SetNumGlyphs(2);
    }
    if (Cancel) Cancel->SetKind(bkCancel);
}

TfrmQWDialog::TfrmQWDialog(TComponent* owner) : TQWForm(owner) { RegisterQWDialogClasses(); }

TfrmRadical* TfrmQWDialog::OwnerScreen() const { return dynamic_cast<TfrmRadical*>(Owner()); }

// The base handler runs first, then the screen's conventions are taken over, before anything in
// the dialog formats or picks a date.
void TfrmQWDialog::FormCreate(TObject* Sender) {
    TQWForm::FormCreate(Sender);
    // A dialog made without a screen keeps its defaults instead of reading through a wrong owner.
    TfrmRadical* screen = OwnerScreen();
    if (screen) {
        Brokers = screen->Brokers();
        SetDateKind(screen->DateFormatKind);
        SetDateSeparator(screen->DateSeparator);
    }
    // The conversion walks the dialog as its definition left it. The caption is set after it, so
    // the screen's caption replaces the definition's and is not converted here.
    if (QwConverter) QwConverter->ConvertForm(this, "", true);
    if (screen) SetCaption(screen->Caption());
}

void TfrmQWDialog::FormShow(TObject* Sender) {
    TQWForm::FormShow(Sender);
    if (!QwConverter || (QwConverter->DisplayMode == cpmNone && QwConverter->DataMode == cpmNone)) return;
    // The conversion rewrote the item lists; each bound box shows its item's display part again.
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* box = dynamic_cast<TwwDBCustomComboBox*>(Components(i));
        if (!box || !box->DataSource() || !box->DataSource()->DataSet() || box->DataField().empty()) continue;
        // Assigning the index it already has makes the box rebuild its shown text from the new
        // list. A box without a selection (-1) is skipped.
        if (const int item = box->ItemIndex(); item >= 0) box->SetItemIndex(item);
    }
}

void TfrmQWDialog::HandleF2Key(WORD&, TWinControl* Control) {
    if (Control && Control->CanFocus()) Control->SetFocus();
}
void TfrmQWDialog::HandleF3Key(WORD&, TWinControl* Control) {
    if (Control && Control->CanFocus()) Control->SetFocus();
}
void TfrmQWDialog::HandleF4Key(WORD&, TWinControl* Control) {
    if (Control && Control->CanFocus()) Control->SetFocus();
}

// Key is passed on by reference, so an override can change it for the caller. The active control
// may be null, which overrides have to expect as the base versions do.
void TfrmQWDialog::FormKeyDown(TObject*, WORD& Key, TShiftState) {
    switch (Key) {
    case VK_F2: HandleF2Key(Key, ActiveControl()); break;
    case VK_F3: HandleF3Key(Key, ActiveControl()); break;
    case VK_F4: HandleF4Key(Key, ActiveControl()); break;
    default: break;
    }
}

void TfrmQWDialog::FormKeyPress(TObject*, TKeyChar& Key) {
    if (Key != U'\r') return;
    TWinControl* active = ActiveControl();
    // Memos and grids keep Enter for themselves: a new line or a move between cells.
    if (dynamic_cast<TMemo*>(active) || dynamic_cast<TCustomGrid*>(active) || dynamic_cast<TwwDBGrid*>(active)) return;
    // Clearing the key swallows the character before the focus moves; zero in both message
    // parameters asks for the next control in tab order.
    Key = 0;
    Perform(WM_NEXTDLGCTL, 0, 0);
}

void TfrmQWDialog::UMF2Key(TLookupMessage& Message) {
    WORD key = VK_F2;
    HandleF2Key(key, Message.Control.Get());
}
void TfrmQWDialog::UMF3Key(TLookupMessage& Message) {
    WORD key = VK_F3;
    HandleF3Key(key, Message.Control.Get());
}
void TfrmQWDialog::UMF4Key(TLookupMessage& Message) {
    WORD key = VK_F4;
    HandleF4Key(key, Message.Control.Get());
}

void TfrmQWDialog::BringDialogToFront() {
    // There may be no widget yet. Raising only changes the stacking order; activating the window
    // brings the keyboard back as well.
    if (QWidget* w = Widget() ? Widget()->window() : nullptr) {
        w->raise();
        w->activateWindow();
    }
}

void TfrmQWDialog::GetBlankDateText(std::string& Text) const {
    std::string year;
    switch (DateKind) {
    case 1: case 2: case 3: year = "    "; break;
    case 4: year = "  "; break;
    case 5: year = "   "; break;
    default: break;
    }
    const std::string s = DateSeparator;
    // With "/" kind 4 gives "  /  /  " and kind 5 "   /  /  ". A kind outside 1 to 5 has no year
    // part and starts with the separator.
    Text = DateKind == 2 || DateKind == 3 ? "  " + s + "  " + s + year : year + s + "  " + s + "  ";
}

void TfrmQWDialog::PickDate(TEdit* Edit) {
    if (!Edit || !Brokers) return;
    const std::string text = Trim(Edit->Text());
    TDateTime start = 0;
    // The storage form "yyyymmdd" is tried before the display form, so an edit may hold either.
    if (IsValidYMD(text)) {
        start = YMDToDate(text);
    } else if (!text.empty()) {
        // What a pick wrote before is in the display form; reading it back opens on that date again.
        try {
            start = StrToDateByKind(text, DateKind, DateSeparator);
        } catch (const std::exception&) {
            start = 0;
        }
    }
    // Empty, blank-mask and unreadable texts all arrive here as zero and open the picker on today.
    if (start <= 0) start = Date();
    std::string chosen;
    TfrmRadical* screen = OwnerScreen();
    // The flag is true for kinds 4 and up. It follows the screen's kind when there is a screen,
    // while the answer below is written with the dialog's own DateKind.
    Brokers->ShowInputDay((screen ? screen->DateFormatKind : DateKind) > 3, FormatDateTime("yyyymmdd", start), chosen);
    // An empty or invalid answer leaves the edit as it was.
    if (!chosen.empty() && IsValidYMD(chosen)) Edit->SetText(DateToStrByKind(DateKind, DateSeparator, YMDToDate(chosen)));
    BringDialogToFront();
}

void TfrmQWDialog::PickValues(const std::vector<TControl*>& Controls, const std::string& Table, const std::string& Kind,
                              const OleVariant& Extra) {
    if (Controls.empty() || !Brokers) return;
    const std::string text = Controls.front() ? Controls.front()->Caption() : std::string();
    OleVariant answer;
    Brokers->OpenLookupWindow(OleVariant(Table), OleVariant(Kind), Extra, text, false, true, "", 0, "", "", "", answer);
    // Converting the whole answer before it is taken apart covers every cell at once.
    if (QwConverter) answer = QwConverter->ConvertByDisplayMode(answer.Deref());
    const std::vector<OleVariant> rows = Elements(answer);
    // The answer is an array of rows and only the first is used; any other shape changes no
    // control. With an edit and a label, the row {"A1", "Steel", "kg"} puts "A1" in the edit and
    // "Steel" on the label, and "kg" is dropped. A null entry in Controls skips its column.
    if (!rows.empty() && rows.front().IsArray()) {
        const std::vector<OleVariant> row = Elements(rows.front());
        for (size_t i = 0; i < Controls.size() && i < row.size(); ++i) FillControl(Controls[i], row[i]);
    }
    BringDialogToFront();
}

void TfrmQWDialog::PickValue(TEdit* Edit, const std::string& Table, const std::string& Kind, const OleVariant& Extra) {
    PickValues({Edit}, Table, Kind, Extra);
}

void TfrmQWDialog::GetControlCaption(TControl* Control, std::string& Caption) const {
    Caption.clear();
    if (!Control) return;
    if (const TPropInfo* p = GetPropInfo(Control, "Caption"); p && IsStringKind(p->Kind())) {
        Caption = GetStrProp(Control, "Caption");
        return;
    }
    // The first label in component order wins; with none the caption stays empty.
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* label = dynamic_cast<TLabel*>(Components(i)); label && label->FocusControl() == Control) {
            Caption = label->Caption();
            return;
        }
}

bool TfrmQWDialog::VerifyValue(const std::vector<TControl*>& Controls, const std::string& Table, const std::string& Kind,
                               const OleVariant& Keys, const std::string& Severity) {
    auto* edit = Controls.empty() ? nullptr : dynamic_cast<TCustomEdit*>(Controls.front());
    // An empty edit passes as valid, so a mandatory field needs its own check by the caller.
    if (!edit || edit->Text().empty() || !Brokers) return true;
    const OleVariant& k = Keys.Deref();
    OleVariant keys;
    // Without keys the edit's text becomes the only key. A single value is wrapped into an array
    // and an array goes as given; in both cases the edit's text is not added, so the caller must
    // include it where the check needs it.
    if (k.IsEmpty() || k.IsNull() || (!k.IsArray() && Trim(k.AsString()).empty()))
        keys = OleVariant::ArrayOf({OleVariant(edit->Text())});
    else if (!k.IsArray())
        keys = OleVariant::ArrayOf({k});
    else
        keys = k;
    OleVariant answer;
    const bool found = Brokers->CheckValue(Table, Kind, keys, answer);
    if (QwConverter) answer = QwConverter->ConvertByDisplayMode(answer.Deref());
    if (!found) {
        std::string caption;
        GetControlCaption(edit, caption);
        if (Severity == "E") {
            Brokers->ShowMessageByCode("E", "000001", {caption});
            if (edit->CanFocus()) edit->SetFocus();
        } else if (Severity == "W") {
            Brokers->ShowMessageByCode("W", "000004", {caption});
        }
        // Any other severity fails silently. The dependent controls keep their old contents on
        // failure.
        return false;
    }
    const std::vector<OleVariant> values = Elements(answer);
    // Controls[0] is the checked edit, so the answer is shifted by one: {"Steel", "kg"} goes to
    // Controls[1] and Controls[2].
    for (size_t i = 1; i < Controls.size() && i - 1 < values.size(); ++i) FillControl(Controls[i], values[i - 1]);
    return true;
}

void RegisterQWDialogClasses() {}

QW_REGISTER_CLASS(TfrmQWDialog, TQWForm) {
    c.Handler("FormCreate", &TfrmQWDialog::FormCreate);
    c.Handler("FormShow", &TfrmQWDialog::FormShow);
    c.Handler("FormKeyDown", &TfrmQWDialog::FormKeyDown);
    c.Handler("FormKeyPress", &TfrmQWDialog::FormKeyPress);
}
