// The sign-off status window: headers, one row per step of the history, the window sized to its rows,
// and the grid saved as a text file that the shell then opens.
#include "dialogs/OVInfoCF.h"

#include <cmath>
#include <fstream>
#include <memory>

#include "platform/classes/ShellAPI.h"
#include "screens/DoubleCF.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace {

constexpr const char* kHeaders[] = {"序号", "关号", "支号", "流程角色", "要求时间", "签核时间",
                                    "签核状态", "收件者编号", "收件者", "签核者编号", "签核者"};
constexpr int kWidths[] = {37, 37, 37, 69, 69, 69, 69, 85, 53, 85, 53};
// A document's history is a few dozen steps; a longer array is cut here rather than grow the grid without end.
constexpr int kMaxSteps = 10000;

// Width as the system counts it: bytes of the system code page.
int TextLength(const std::string& text) { return ByteLengthInCodePage(text, SystemCodePage()); }

std::string CellText(const OleVariant& value) {
    const OleVariant& v = value.Deref();
    return v.IsNull() || v.IsEmpty() ? std::string() : VarToStr(v);
}

}  // namespace

void TfrmOVInfo::SetHeaders() {
    for (int c = 0; c < 11 && c < StringGrid1->ColCount(); ++c) {
        StringGrid1->SetCells(c, 0, kHeaders[c]);
        StringGrid1->SetColWidths(c, kWidths[c]);
    }
}

void TfrmOVInfo::FillGrid(const OleVariant& History) {
    TStringGrid* g = StringGrid1;
    g->SetRowCount(2);
    g->SetFixedCols(1);
    g->SetFixedRows(1);
    const OleVariant& h = History.Deref();
    if (h.IsArray() && h.DimCount() == 1) {
        const int low = h.LowBound(1);
        for (int i : VarArrayIndexes(h, 1)) {
            const int e = static_cast<int>(int64_t{i} - low);
            if (e >= kMaxSteps) break;
            const OleVariant& step = h.GetElement({i}).Deref();
            if (step.IsArray() && step.DimCount() == 1) {
                // A caller without the trailing empty element still gets its last step shown.
                if (g->RowCount() < e + 2) g->SetRowCount(e + 2);
                g->SetCells(0, e + 1, IntToStr(e + 1));
                int column = 1;
                for (int v : VarArrayIndexes(step, 1)) {
                    if (column >= g->ColCount()) break;
                    g->SetCells(column++, e + 1, CellText(step.GetElement({v})));
                }
                for (int c = 0; c < g->ColCount(); ++c) {
                    const int wanted = 8 * TextLength(g->Cells(c, e + 1)) + 5;
                    if (g->ColWidths(c) < wanted) g->SetColWidths(c, wanted);
                }
            }
            if (i + 1 < h.HighBound(1)) g->SetRowCount(g->RowCount() + 1);
        }
    }
    const int height = std::min(g->RowHeights(0) * g->RowCount() + 30, Screen()->Height() - 170);
    g->SetHeight(height);
    SetHeight(height + 70);
    SetWidth(g->Width() + 10);
}

void TfrmOVInfo::SaveGridAsText(const std::string& FileName) {
    std::string text;
    for (int r = 0; r < StringGrid1->RowCount(); ++r) {
        std::string line;
        for (int c = 0; c < StringGrid1->ColCount(); ++c) {
            // Characters per column: the width less its margin over 8 pixels a character, halves to even.
            const int w = static_cast<int>(std::nearbyint((StringGrid1->ColWidths(c) - 5) / 8.0));
            std::string cell = ToCodePage(StringGrid1->Cells(c, r), SystemCodePage());
            if (static_cast<int>(cell.size()) < w + 5) cell.append(static_cast<size_t>(w + 5) - cell.size(), ' ');
            line += cell;
        }
        text += line + "\r\n";
    }
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    if (!out) throw EInOutError("Cannot create file " + FileName);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw EInOutError("Cannot write file " + FileName);
}

void TfrmOVInfo::N1Click(TObject*) {
    if (!SaveDialog1->Execute()) return;
    try {
        SaveGridAsText(SaveDialog1->FileName);
    } catch (const std::exception&) {
        // The system tells the user and still opens what is there.
        const std::string text = QwConverter ? VarToStr(QwConverter->ConvertByDisplayMode(OleVariant("文档保存失败 !")))
                                             : std::string("文档保存失败 !");
        MessageBox(text, "Information", MB_ICONERROR);
    }
    ShellExecuteVerb("open", SaveDialog1->FileName);
}

void ShowSignOffStatus(const OleVariant& History, TComponent* Owner) {
    RegisterOVInfoClasses();
    std::unique_ptr<TfrmOVInfo> form(new TfrmOVInfo(Owner));
    form->AfterConstruction();
    form->SetHeaders();
    form->FillGrid(History);
    form->StringGrid1->Font()->SetCharset(DEFAULT_CHARSET);
    form->LoadLanguage(true);
    form->ShowModal();
    form.release()->Free();
}

void RegisterOVInfoClasses() {}

void RegisterSignOffWindow() {
    TfrmDouble::SetSignOffWindowRunner([](TfrmDouble& Owner, const OleVariant& Rows) { ShowSignOffStatus(Rows, &Owner); });
}

QW_REGISTER_CLASS(TfrmOVInfo, TQWForm) {
    c.Field("StringGrid1", &TfrmOVInfo::StringGrid1);
    c.Field("Panel1", &TfrmOVInfo::Panel1);
    c.Field("btnOK", &TfrmOVInfo::btnOK);
    c.Field("PopupMenu1", &TfrmOVInfo::PopupMenu1);
    c.Field("N1", &TfrmOVInfo::N1);
    c.Field("SaveDialog1", &TfrmOVInfo::SaveDialog1);
    c.Handler("N1Click", &TfrmOVInfo::N1Click);
}
