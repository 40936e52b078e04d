// TOLEExcel: writes a workbook through the spreadsheet program's automation server ("Excel.Application"),
// late-bound by member name: starts and ends the program, makes a workbook of one sheet, names the
// sheet, writes typed cells (text, integer, float) with an optional number format and font, and saves.
// The data exports drive it. Leans on the automation layer (platform/variant) and the client
// configuration (VelmoraINI) for the user interface's code page; the program itself is our stand-in in
// platform/office.
#pragma once
#include <cstdint>
#include <string>

#include "platform/classes/Classes.h"
#include "platform/classes/Events.h"
#include "platform/classes/Graphics.h"
#include "platform/classes/TypInfo.h"
#include "platform/variant/OleVariant.h"

enum TNumberType { tp_Number1, tp_Number2, tp_Number3, tp_Number4, tp_Number5 };
QW_ENUM_TYPE(TNumberType, tp_Number1, tp_Number2, tp_Number3, tp_Number4, tp_Number5)
enum TOLEDateType { tpDate_1, tpDate_2, tpDate_3, tpDate_4, tpDate_5, tpDate_6, tpDate_7, tpDate_8, tpDate_9, tpDate_10, tpDate_11 };
QW_ENUM_TYPE(TOLEDateType, tpDate_1, tpDate_2, tpDate_3, tpDate_4, tpDate_5, tpDate_6, tpDate_7, tpDate_8, tpDate_9, tpDate_10,
             tpDate_11)
enum TTimeType { tp_Time1, tp_Time2, tp_Time3, tp_Time4, tp_Time5, tp_Time6, tp_Time7, tp_Time8 };
QW_ENUM_TYPE(TTimeType, tp_Time1, tp_Time2, tp_Time3, tp_Time4, tp_Time5, tp_Time6, tp_Time7, tp_Time8)
enum TDateTimeType { tp_DateTime1, tp_DateTime2 };
QW_ENUM_TYPE(TDateTimeType, tp_DateTime1, tp_DateTime2)

inline constexpr const char* ExcelProgId = "Excel.Application";

class TOLEExcel : public TComponent {
public:
    explicit TOLEExcel(TComponent* AOwner);
    ~TOLEExcel() override;   // disconnects
    std::string ClassName() const override { return "TOLEExcel"; }

    // ---- state ----
    OleVariant ExcelApp;    // the application; empty when not connected
    OleVariant Workbook;
    OleVariant Worksheet;   // the workbook's active sheet; the exports write cells through it too
    bool Connected = false;

    // ---- published ----
    bool AutoCloseExcel = true;
    bool Visible = false;
    uint16_t Decimals = 0;
    std::string ThousandSign = ",";
    TNumberType NumberType = tp_Number4;
    bool ExceptRaise = true;        // held for callers
    char DecimalSeparator = '.';    // held
    TOLEDateType DateType = tpDate_8;
    TTimeType TimeType = tp_Time1;
    TDateTimeType DateTimeType = tp_DateTime1;
    std::string UICodePage;         // the client configuration's, "936" when none; held
    TEvent<void(TObject*)> BeforeConnect, AfterConnect, OnOpenBook, OnCloseBook;   // declared, never fired

    // ---- operations (rows and columns from 1) ----
    // True: a new application object (a former one is released without quitting). False: quits it when
    // AutoCloseExcel, then releases the three objects. Nothing while the form designer loads it.
    void Connect(bool Value);
    void SetVisible(bool Value);
    void NewWorkbook();
    // Opens a file as the workbook (the older text export's tab-separated file) and holds its active
    // sheet. No connection test: without a program the automation error reaches the caller.
    void OpenWorkbook(const std::string& FileName);
    void SetSheetName(const std::string& Name);
    void SaveAs(const std::string& FileName);
    void SelectCell(int Row, int Col);
    void WriteText(int Row, int Col, const TFont* Font, bool AsText, const std::string& Text);
    void WriteInteger(int Row, int Col, bool WithFormat, int Value);
    void WriteFloat(int Row, int Col, const TFont* Font, bool WithFormat, long double Value);
    std::string GetNumberFormat() const;
    static int CompareFloat(double A, double B);

private:
    OleVariant Cell(int Row, int Col) const;
    // The cell font's name, size, style, underline and strike-out; WriteText sets the size last.
    void ApplyFont(const OleVariant& CellFont, const TFont& Font, bool SizeLast) const;
};
