// TdmSingle: the data module of the single-table screens and the base of the header/body one. Around
// the head it keeps the automatic numbering of the last key field, the current key values and a key
// condition, values carried from the last saved record into the next new one, the caller's default
// values, layout and formula defaults of a new record, the title-click sort, fetching all rows, the
// multi-select column of the head grid and the colours of the current record. Leans on TdmBase.
#pragma once
#include <string>
#include <vector>

#include "core/OleExcel.h"
#include "core/UDFFields.h"
#include "datamodules/BaseCD.h"
#include "platform/classes/ComponentRef.h"
#include "platform/office/QRXLSFilter.h"

// Whether an index can order the field: not nested data sets, objects, blobs, aggregates, variants,
// byte strings, nor the fields the data set computes.
bool IsSortableField(const TField* Field);

// The spreadsheet file filter with its stream's creation and closing reachable, for the unformatted
// exports.
class TXLSExport : public TQRXLSFilter {
public:
    using TQRXLSFilter::CloseStream;
    using TQRXLSFilter::CreateStream;
};

// The worksheet rows of the header/body exports: the label row and 65535 data rows.
inline constexpr int ExportMaxSheetRows = 65536;
// The percentage edit mask (a float field so masked is exported as its display text).
inline constexpr const char* PercentEditMask = "###.##%;1; ";

class TdmSingle : public TdmBase {
public:
    explicit TdmSingle(TComponent* AOwner);
    ~TdmSingle() override;
    std::string ClassName() const override { return "TdmSingle"; }

    // ---- parts ----
    TOLEExcel* OLEExcel1 = nullptr;         // the spreadsheet writer of the formatted exports

    // ---- fields, in declaration order ----
    bool AutoKey = false;                   // the last head key is numbered by the screen
    // Worksheet rows of the header/body exports (label row included); smaller only in tests.
    int ExportSheetRows = ExportMaxSheetRows;
    TStringList KeptValues;                 // FIELD=value + " ", carried into the next new record
    TComponentRef<TField> SortField;        // head field of the title-click sort
    TComponentRef<TField> MultiSelectedField;
    int KeyFieldCount = 0;
    OleVariant DefaultValues;               // [0, j] field names, [1, j] values
    std::string DefaultIndexFields;         // head order the sort returns to
    bool MultiSelectVisible = false;

    // ---- virtual operations, first table ----
    void SetNewRecordDefaults() override;
    void SetKeyFields(const std::string& Keys) override;
    // H11_KEY set: the first data set nested in cdsMain (other than cdsBody1) checked with prefix H11;
    // refusals shown as E/200570 (all rows) or E/200571 (the keys).
    bool CheckDataRights() override;
    virtual void SetAutoKey(bool On);
    virtual void ApplyDefaultValues();
    virtual void GetAutoKeyFields(std::string& Fields) { Fields = AutoKeyField; }
    // The exports of the head's rows into the user's export folder (the profile folder + "c_data/" + the
    // user code, one level created when missing): through the spreadsheet program with formats or as
    // text, or through the file filter. False when writing the rows failed; then no file is left.
    virtual bool ExportToXLS(TDataSet* DataSet, TComponent* Owner);
    virtual void SyncBodyKeys() {}
    virtual bool ExportToExcel(TDataSet* DataSet, TComponent* Owner, bool WithFormats);
    virtual bool ExportToExcelAsText(TDataSet* DataSet, TComponent* Owner);
    // Every remaining packet, then the first row. Raises past MaxFetchAllRows rows.
    virtual void FetchAll(TDataSet* DataSet);
    // Decimals of the first digit setting 0-10 whose list holds FieldName (a plain substring), else Default.
    virtual int GetFieldDigits(const std::string& FieldName, int Default);
    // Text := Value, or for a field the screen edits with a combo box (control type "CustomEdit") the
    // display part of the combo item whose stored value is Value.
    virtual void GetDisplayText(TDataSet* DataSet, std::string& Text, const std::string& Value,
                                const std::string& FieldName);
    // Formats of the local currency's (SYS003) dependencies.
    virtual void ApplyCurrencyDigits();

    // ---- virtual operations, second group ----
    // The inherited apply; after a successful apply in the add state the kept values are saved; with
    // colour rules the screen reloads its colour data and the current record's colours are applied.
    bool ApplyDataSet(TDataSet* DataSet) override;

    // ---- operations used by the screens ----
    void SaveKeyValues();
    // "TABLE.KEY = literal" joined by " and " while cdsMain is browsing; false when it is not browsing,
    // no key field exists or a key value cannot be written as a literal.
    bool BuildKeyCondition(std::string& Condition);
    void ClearKeptValues();
    void SaveKeptValues();
    // Title click: an empty name returns to DefaultIndexFields; a new field sorts ascending, the same
    // field toggles ascending and descending. Unknown names raise.
    void SortByField(const std::string& FieldName);
    bool IsAscendingOrder(TDataSet* DataSet) const;
    void SetMultiSelectVisible(bool Show);
    void LoadUDFValues(TDataSet* DataSet, const TUDFFields& Formulas);
    void RefreshColors();

    // ---- handlers ----
    void DataModuleCreate(TObject* Sender);
    void DataModuleDestroy(TObject* Sender);
    void cdsMainBeforeOpen(TDataSet* DataSet);
    void cdsMainAfterScroll(TDataSet* DataSet);
    void MultiSelectedGetText(TField* Sender, std::string& Text, bool DisplayText);

    // FetchAll refuses to hold more rows than this.
    static constexpr int MaxFetchAllRows = 1000000;
    // The older text export refuses to build a file larger than this.
    static constexpr size_t MaxTabTextBytes = size_t{256} << 20;

    // ---- the exports' parts ----
    // The export folder; "" when there is no profile folder. Its user part is cleaned of separators and "..".
    std::string ExportFolder() const;
    // Program code + "_" + local time "yyyymmddhhnnss" + ".xlsx", cleaned of separators and "..".
    std::string ExportFileName() const;
    // The export folder exists or was made: every missing level below the profile folder (which must
    // exist) is made, user-only; each level is a folder of its own (not a link leading elsewhere).
    bool ForceExportFolder(const std::string& Folder) const;
    // What the exports show the user, and how many rows they stop at (0 none).
    enum class TExportKind { Formats, Plain, Body, BodyPlain, Text };

protected:
    // The order a title click gives a data set (the head's or the body's): no field returns to
    // DefaultOrder; another field sorts ascending by it; the same field again toggles between
    // ascending and a descending index of its name. A field is sorted only while browsing.
    void ApplyTitleSort(TCustomClientDataSet* DataSet, TComponentRef<TField>& Current, TField* Field,
                        const std::string& DefaultOrder, bool Browsing);
    // The formatted exports' common road: Body nullptr exports the head's rows alone.
    bool ExportByAutomation(TDataSet* Head, TDataSet* Body, TExportKind Kind);
    // The file filter's road: Body nullptr exports the head's rows alone.
    bool ExportByFilter(TDataSet* Head, TDataSet* Body);
    // The head fields a header/body export puts first: those whose name occurs in KeyFields.
    std::vector<TField*> ExportKeyFields(TDataSet* Head) const;
    // The total of body rows under every head row.
    int BodyRowTotal(TDataSet* Head, TDataSet* Body) const;
    void ShowBodyLimitWarning(int Total) const;
    std::string ExportProgramCode() const;
    // The older build's text export: the head's rows as tab-separated lines in a ".xls" file of the
    // export folder, then opened in the spreadsheet program when the user asks. False when the folder
    // or the file could not be made; a failed file is removed.
    bool ExportAsTabText(TDataSet* DataSet);

private:
    void WriteExportCell(int Row, int Col, TField* Field, TExportKind Kind);
    void RestoreKeptValues();
    void MakeAutoKeyOptional();
};
