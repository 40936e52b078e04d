// TdmDouble: the data module of the header/body documents. The head stays in cdsMain, its body rows in
// cdsBody1, nested in the head through the head's data-set field, so head and rows travel as one
// packet and are saved in one apply. New body rows get the head's keys (or placeholders while the head
// is new), the next sequence number, mapped head values, values carried from the last row, layout
// defaults and formula values; a private clone of the body serves numbering and defaults; every body
// post or delete puts the head into edit; the body keys are set again before a new document is saved;
// title clicks sort the body. Leans on TdmSingle and reaches its screen only through IDataModuleScreen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datamodules/SingleCD.h"

// One flag per summed entry, sized by InitSumFlags.
using TDynamicRecSumArray = std::vector<uint8_t>;

// The key text a new body row carries in its text key fields until the head's keys are known.
inline constexpr const char* BodyKeyPlaceholder = "~~~~~~~~~~~~~~~~~~~~";
// What the numbering answers when it has no number: the broker's "unKnow" and the screen's "unknown".
inline constexpr const char* SeqNoUnknownMarks[] = {"unKnow", "unknown"};
// True for a key text that is no key: the placeholder (any run of "~" alone), or a numbering mark,
// also as a field of Size characters cuts it (at least four of them are kept).
bool IsUnsetKeyText(const std::string& Text, int Size);

// The query's row limit when SYS151 is missing, not a number or outside what the server accepts.
inline constexpr int DefaultQueryRowLimit = 500;
inline constexpr int MaxQueryRowLimit = 1000000;
// SYS151 as the query's row limit (0: no limit).
int QueryRowLimitOf(const std::string& Sys151);

class TdmDouble : public TdmSingle {
public:
    explicit TdmDouble(TComponent* AOwner);
    ~TdmDouble() override;
    std::string ClassName() const override { return "TdmDouble"; }

    // ---- parts ----
    TwwClientDataSet* cdsBody1 = nullptr;
    TwwDataSource* dsBody1 = nullptr;
    TwwClientDataSet* cdsBodyColor = nullptr;   // nested at open time in the colour data set
    TwwDataSource* dsBodyColor = nullptr;       // bound by the screen

    // ---- fields, in declaration order ----
    std::string BodyKeyFields;       // D11_KEY; only the first word of an entry is the field
    std::string HeadBodyFieldMap;    // "HEAD->BODY" items joined by ","
    bool AutoSeqNo = false;
    std::string SeqNoField;          // the last body key while AutoSeqNo is on
    TClientDataSet* BodyClone = nullptr;   // owned: a second cursor on the body's rows
    TComponentRef<TField> BodySortField;
    bool TrackBodyChanges = false;   // True from creation
    std::string SavedBodyIndex;      // "IndexName=..." or "IndexFieldNames=..." as created, or ""
    std::string BodyIndexFields;     // written by the screen after opening

    // ---- virtual operations, first table ----
    // H11 as inherited, then the body with prefix D11 (E/200572, E/200573), then with F11_KEY set the
    // first data set nested in the body, row by row (E/200574, E/200575).
    bool CheckDataRights() override;
    // AutoKeyField and the body key at its position among the head keys.
    void GetAutoKeyFields(std::string& Fields) override;
    // Before a new document is saved: every body row takes the head's keys. Rows that cannot are
    // cancelled and the walk goes on; then the save is refused naming the first of them, so no row
    // goes to the server with a placeholder key.
    void SyncBodyKeys() override;
    virtual void InitBodyRecord();
    virtual void EditHead();
    virtual bool RestoreBodyIndex();

    // ---- virtual operations, second group ----
    // The head as inherited, then the body and the body's colours.
    bool OpenDataSets() override;
    void ShowAuditFields(bool Show) override;
    // The head's apply. Refused before anything is sent when a key of the head or of a body row
    // holds a placeholder or a numbering mark.
    bool ApplyDataSet(TDataSet* DataSet) override;
    // Non-zero refuses the body post.
    virtual int ValidateBodyRecord() { return 0; }
    // The highest FieldName of DataSet's rows plus one, zero-padded to the field's characters; "" when
    // the field does not exist. A number the field cannot hold is refused, never cut into another's.
    virtual void NextSeqNo(TDataSet* DataSet, const std::string& FieldName, std::string& No);
    virtual int BodySumHook(TDataSet* /*DataSet*/) { return 0; }
    // Count + 1 flags, all 0; Names is not read.
    virtual void InitSumFlags(TDynamicRecSumArray& Flags, int Count, const TStrings* Names = nullptr);
    // Run before every body post and by the screen's add and modify commands.
    virtual void PrepareBody() {}

    // ---- exports ----
    // One row per body row: first the head fields named in KeyFields, then the body's visible fields;
    // at most 65535 data rows. False when writing the rows failed; then no file is left.
    bool ExportBodyToExcel(TDataSet* Head, TDataSet* Body, bool WithFormats, TComponent* Owner);
    bool ExportBodyToXLS(TDataSet* Head, TDataSet* Body, bool WithFormats, TComponent* Owner);

    // ---- operations ----
    void SetBodyKeyFields(const std::string& Keys);
    void SetAutoSeqNo(bool On);
    void CopyHeadKeysToBody();
    void FillKeyPlaceholders();
    void CopyMappedHeadFields();
    void CopyDefaultsFromLastRow();
    bool CloneBody();
    // Title click on the body: an empty name returns to BodyIndexFields; a new field sorts ascending,
    // the same field toggles ascending and descending. Unknown names raise.
    void SortBodyByField(const std::string& FieldName);
    // SYS151 as the head query's row limit, for the query dialog and the server's SetTopRow.
    int QueryRowLimit() const;

    // ---- handlers ----
    void DataModuleCreate(TObject* Sender);
    void DataModuleDestroy(TObject* Sender);
    void cdsMainAfterPost(TDataSet* DataSet);
    void cdsMainAfterScroll(TDataSet* DataSet);
    void cdsBody1AfterOpen(TDataSet* DataSet);
    void cdsBody1AfterEdit(TDataSet* DataSet);
    void cdsBody1BeforePost(TDataSet* DataSet);
    void cdsBody1AfterPost(TDataSet* DataSet);
    void cdsBody1AfterDelete(TDataSet* DataSet);
    void cdsBody1AfterScroll(TDataSet* DataSet);
    void cdsBody1NewRecord(TDataSet* DataSet);
    void dsBody1DataChange(TObject* Sender, TField* Field);

    // InitSumFlags refuses more entries than this.
    static constexpr int MaxSumFlags = 100000;

private:
    void ShowBodyCounter();
    // The head's and the body rows' keys in the delta: none may be a placeholder or a numbering mark.
    void CheckKeysBeforeApply();
    [[noreturn]] void RaiseUnsetHeadKey(const std::string& Label, const std::string& Value) const;
};
