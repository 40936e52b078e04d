// Our stand-in of the spreadsheet program's automation server: "Excel.Application", reached only
// late-bound by member name (CreateOleObject, OleVariant::Invoke/Get/Put). It answers the members the
// module calls on the application, its workbooks, sheets, cells, ranges, columns and fonts, holds
// the workbooks in memory (TXlsxBook) and writes them as Office Open spreadsheets on SaveAs.
//
//   Application: Visible, SheetsInNewWorkbook, DisplayAlerts, ScreenUpdating, Workbooks, ActiveWorkbook,
//                ActiveSheet, Quit
//   Workbooks:   Add, Open(FileName) (tab-separated text), Count, Item(n)
//   Workbook:    ActiveSheet, Worksheets/Sheets([n or name]), SaveAs(FileName), Save, Close, Name,
//                FullName, Saved
//   Worksheets:  Count, Item(n or name), Add
//   Worksheet:   Name, Cells(row, col), Range("A1[:B2]" or cell, cell), Columns(n, "C" or "C:E"),
//                Activate, Select
//   Range:       Value, Value2, Text, NumberFormat, NumberFormatLocal, Font, ColumnWidth, Cells(r, c),
//                Row, Column, Count, Select, Activate, AutoFit (columns), EntireColumn
//   Font:        Name, Size, Bold, Italic, FontStyle, Underline, Strikethrough, Color, ColorIndex
//
// A text put into a cell whose number format is not "@" becomes a number when it is one, as typed
// input does; it never becomes a formula. Failures raise EOleError.
#pragma once

inline constexpr const char* ExcelApplicationProgId = "Excel.Application";

// Registers the ProgID in this image's factories (also done when the unit is linked); idempotent.
void RegisterExcelApplication();
