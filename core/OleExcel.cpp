/*
 * Drives a spreadsheet program through late-bound automation calls, passing down a chain of three
 * held objects: application, workbook, worksheet. Connecting must come first, then creating or
 * opening a workbook, because cell writes resolve their target through the held worksheet and do
 * not test for one. Each typed write fetches its cell, optionally sets a number format and font,
 * and stores the value last. The number format is built from the decimals, thousands sign and
 * number type in force at the time of the write.
 */
#include "core/OleExcel.h"

#include <cmath>

#include "core/VelmoraINI.h"
#include "platform/variant/Automation.h"

TOLEExcel::TOLEExcel(TComponent* AOwner) : TComponent(AOwner) {
    UICodePage = TVelmoraIniC().UICodePage;
    if (UICodePage.empty()) UICodePage = "936";
}

// The catch keeps an automation error from escaping the destructor, which would end the process.
// When Quit throws, Connect never reaches its own releases, so they are repeated here.
TOLEExcel::~TOLEExcel() {
    // A program that cannot be asked to quit any more is released all the same.
    try {
        Connect(false);
    } catch (...) {
    }
    ExcelApp = OleVariant();
    Workbook = OleVariant();
    Worksheet = OleVariant();
}

void TOLEExcel::Connect(bool Value) {
    if (ComponentState() & csDesigning) return;
    if (Value) {
        ExcelApp = CreateOleObject(ExcelProgId);
    } else if (Connected) {
        if (AutoCloseExcel) ExcelApp.Invoke("Quit");
        ExcelApp = OleVariant();
        Workbook = OleVariant();
        Worksheet = OleVariant();
    }
    // The flag is derived from the object actually held, so a disconnect on an object that was
    // never connected simply leaves it false.
    Connected = !ExcelApp.IsEmpty() && !ExcelApp.IsNull();
}

// While disconnected the value is dropped, not remembered for a later Connect.
void TOLEExcel::SetVisible(bool Value) {
    if (!Connected) return;
    Visible = Value;
    ExcelApp.Put("Visible", Value ? -1 : 0);
}

void TOLEExcel::NewWorkbook() {
    if (!Connected) return;
    // Must precede Add, since the program reads this application-wide setting when it creates the
    // workbook.
    ExcelApp.Put("SheetsInNewWorkbook", 1);
    Workbook = ExcelApp.Get("WorkBooks").Invoke("Add");
    if (Workbook.IsDispatch()) Worksheet = Workbook.Get("ActiveSheet");
}

void TOLEExcel::OpenWorkbook(const std::string& FileName) {
    Workbook = ExcelApp.Get("Workbooks").Invoke("Open", {FileName});
    if (!Workbook.IsEmpty() && !Workbook.IsNull()) Worksheet = Workbook.Get("ActiveSheet");
}

void TOLEExcel::SetSheetName(const std::string& Name) {
    if (Worksheet.IsDispatch()) Worksheet.Put("Name", Name);
}

// Without a workbook this returns silently, so the caller gets no sign that nothing was saved.
void TOLEExcel::SaveAs(const std::string& FileName) {
    if (Workbook.IsDispatch()) Workbook.Invoke("SaveAs", {FileName});
}

OleVariant TOLEExcel::Cell(int Row, int Col) const { return Worksheet.Get("Cells", {Row, Col}); }

void TOLEExcel::SelectCell(int Row, int Col) { Cell(Row, Col).Invoke("Select"); }

void TOLEExcel::ApplyFont(const OleVariant& CellFont, const TFont& Font, bool SizeLast) const {
    CellFont.Put("Name", Font.Name());
    if (!SizeLast) CellFont.Put("Size", Font.Size());
    const bool bold = Font.Style() & fsBold, italic = Font.Style() & fsItalic;
    // A font that is neither bold nor italic leaves the cell's existing style untouched.
    if (bold || italic) CellFont.Put("FontStyle", bold && italic ? "Bold Italic" : bold ? "Bold" : "Italic");
    CellFont.Put("Underline", (Font.Style() & fsUnderline) ? 2 : -4142);
    CellFont.Put("Strikethrough", (Font.Style() & fsStrikeOut) ? -1 : 0);
    if (SizeLast) CellFont.Put("Size", Font.Size());
}

void TOLEExcel::WriteText(int Row, int Col, const TFont* Font, bool AsText, const std::string& Text) {
    OleVariant cell = Cell(Row, Col);
    if (AsText) {
        SelectCell(1, 1);
        // The text format has to be in place before the value arrives; otherwise the program would
        // turn text such as "00123" into the number 123.
        cell.Put("NumberFormatLocal", "@");
    }
    if (Font) ApplyFont(cell.Get("Font"), *Font, true);
    cell.Put("Value", Text);
}

void TOLEExcel::WriteInteger(int Row, int Col, bool WithFormat, int Value) {
    OleVariant cell = Cell(Row, Col);
    if (WithFormat) {
        SelectCell(1, 1);
        cell.Put("NumberFormatLocal", "0_ ");
    }
    cell.Put("Value", Value);
}

void TOLEExcel::WriteFloat(int Row, int Col, const TFont* Font, bool WithFormat, long double Value) {
    OleVariant cell = Cell(Row, Col);
    if (WithFormat) {
        SelectCell(1, 1);
        cell.Put("NumberFormatLocal", GetNumberFormat());
    }
    const double value = static_cast<double>(Value);
    if (!Font) {
        cell.Put("Value", value);
        return;
    }
    OleVariant font = cell.Get("Font");
    // Negative values are coloured only when a font is given; ApplyFont does not touch the colour,
    // so it survives the next call.
    if (CompareFloat(value, 0) == -1) font.Put("color", 255);
    ApplyFont(font, *Font, false);
    cell.Put("Value", value);
}

// With Decimals 2 and "," as ThousandSign, d is "0.00" and g is "#,##0.00", so tp_Number1 gives
// "#,##0.00_);(#,##0.00)". An empty ThousandSign leaves g as plain "0.00".
std::string TOLEExcel::GetNumberFormat() const {
    const std::string d = Decimals == 0 ? std::string("0") : "0." + std::string(Decimals, '0');
    const std::string g = ThousandSign.empty() ? d : "#" + ThousandSign + "##" + d;
    switch (NumberType) {
        case tp_Number1:
        case tp_Number2: return g + "_);(" + g + ")";
        case tp_Number3: return g + ";" + g;
        case tp_Number4: return g + "_ ";
        case tp_Number5: return g + "_ ;-" + g + " ";
    }
    return g + "_ ";
}

// Differences under 1e-8 count as equal, so -0.000000001 compares as 0 and WriteFloat does not
// colour it.
int TOLEExcel::CompareFloat(double A, double B) {
    if (std::fabs(A - B) < 1e-8) return 0;
    return A > B ? 1 : -1;
}

QW_REGISTER_CLASS(TOLEExcel, TComponent) {
    c.Property("AutoCloseExcel", &TOLEExcel::AutoCloseExcel);
    // Goes through SetVisible so that a change reaches the running program; the other properties
    // are plain field accesses.
    c.Property("Visible", [](const TOLEExcel& x) { return x.Visible; }, [](TOLEExcel& x, bool v) { x.SetVisible(v); });
    c.Property("Decimals", &TOLEExcel::Decimals);
    c.Property("ThousandSign", &TOLEExcel::ThousandSign);
    c.Property("NumberType", &TOLEExcel::NumberType);
    c.Property("ExceptRaise", &TOLEExcel::ExceptRaise);
    c.Property("DecimalSeparator", &TOLEExcel::DecimalSeparator);
    c.Property("DateType", &TOLEExcel::DateType);
    c.Property("TimeType", &TOLEExcel::TimeType);
    c.Property("DateTimeType", &TOLEExcel::DateTimeType);
    c.Property("UICodePage", &TOLEExcel::UICodePage);
    c.Event("BeforeConnect", &TOLEExcel::BeforeConnect);
    c.Event("AfterConnect", &TOLEExcel::AfterConnect);
    c.Event("OnOpenBook", &TOLEExcel::OnOpenBook);
    c.Event("OnCloseBook", &TOLEExcel::OnCloseBook);
}
