// TdmBase: the head data set of a screen (cdsMain with its data source) and the colour data set,
// opened from the program settings the server sent at connect time; the select lists parsed into the
// column lists and join clause the query dialog builds on; packets fetched as the user scrolls; the
// server's record count; base-data rights asked of the server. Leans on TdmRadical and reaches its
// screen only through IDataModuleScreen.
#pragma once
#include <array>
#include <string>

#include "datamodules/DataModuleScreen.h"
#include "datamodules/RadicalCD.h"
#include "platform/classes/StringList.h"
#include "platform/db/wwClientDataSet.h"

// Rows per head packet when MAX_RECORD is missing, not a number or not positive, and the most used.
inline constexpr int DesignPacketRecords = 20;
inline constexpr int MaxPacketRecords = 40;
// The head packet size for a MAX_RECORD value (TBrokers.GetMaxRecord): never 0, which shows no rows.
int HeadPacketRecords(int MaxRecord);

// Which decimals of a currency a dependency takes; the names make up the dependency keys.
enum TCurrencyDigitType { cdtPrice = 0, cdtMoney = 1, cdtUnitCost = 2, cdtCostsAmount = 3 };
std::string CurrencyDigitTypeName(int DigitType);   // "cdtPrice" ... ; "" for any other
// Position (from 1) of Word in Text where it stands alone between line breaks, blanks, ",", ":" or ";"
// (or the ends of Text); 0 when it never does.
int PosWholeWord(const std::string& Word, const std::string& Text);
// The limit a NUMFD entry "P.S" puts on a field of Digits decimals ("99999999.99"); "" for no limit.
std::string NumberLimitText(const std::string& PrecisionScale, int Digits);
// The display format of a money or quantity field: "#,##0.00" and the like; Digits 0 or less gives no
// decimal characters.
std::string NumberDisplayPattern(bool Thousands, bool AutoZero, int Digits);

// An integer carried by a DigitSettings entry in place of its number as the decimals.
class TDigitCount : public TObject {
public:
    explicit TDigitCount(int value) : Value(value) {}
    int Value = 0;
};

// Decimals of one currency (table CMSMF), cached by the number formats.
class TCurrencySetting : public TPersistent {
public:
    std::string ClassName() const override { return "TCurrencySetting"; }
    int UnitCostDigits = 0;      // MF005
    std::string Currency;        // MF001
    int MoneyDigits = 0;         // MF004
    int PriceDigits = 0;         // MF003
    int CostsAmountDigits = 0;   // MF006
};

class TdmBase : public TdmRadical {
public:
    explicit TdmBase(TComponent* AOwner);
    ~TdmBase() override;
    std::string ClassName() const override { return "TdmBase"; }

    // ---- parts ----
    TwwClientDataSet* cdsMain = nullptr;
    TwwDataSource* dsMain = nullptr;
    TwwClientDataSet* cdsMainColor = nullptr;
    TwwDataSource* dsMainColor = nullptr;   // bound by the screens

    // ---- fields, in declaration order ----
    std::string KeyFields;             // M11_KEY
    std::string MainSelectColumns;     // column items of M11_SELECT after the first
    std::string DetailSelectColumns;   // the same of D11_SELECT, with the blank after the comma
    std::string DetailJoin;            // join clause of D11_SELECT, up to its WHERE
    TStringList NumberFormats;         // FIELD=P.S
    int ServerRecordCount = 0;
    bool FetchOnScroll = false;        // True once created
    std::string QuantityFields;
    std::array<OleVariant, 10> KeyValues;
    std::string MainTable;             // M11_TABLE (the setting itself: TdmRadical::MainTable())
    std::string AutoKeyField;
    std::string DocDateField;
    bool MoneyAutoZero = false, MoneyThousands = false, QuantityAutoZero = false, QuantityThousands = false;
    TStringList DigitSettings;         // "0".."10" = field list; objects TDigitCount, owned
    std::string Sys068Cache;
    TStringList CurrencyFields;
    TStringList CurrencySettings;      // currency code -> owned TCurrencySetting

    // ---- virtual operations, first table (slots 3-12) ----
    bool IsLocalServer() override;
    virtual void SetKeyFields(const std::string& Keys);
    virtual void SetMainSelect(const std::string& Select);
    virtual void SetDetailSelect(const std::string& Select);
    virtual void AfterDataSourcesReady() {}
    // Precision and scale of Table's columns from the server's NUMFD (the first entry of a name wins).
    virtual void LoadNumberFormats(const std::string& Table);
    // The user's number display options (called by the record screen's set-up).
    virtual void LoadNumberDisplaySettings();
    virtual void ApplyCurrencyFormats(TDataSet* DataSet, TField* CurrencyField, const std::string& Currency);
    virtual void HookCurrencyField(TField* Field);
    // True when every row of DataSet is allowed. A refusal leaves "ALL" or the first refused keys
    // ("k1;k2;k3;k4;...") in Keys and DataSet on the first refused row. Fails closed: a server error or
    // an answer that cannot be read refuses everything ("ALL"), logged under the program code.
    virtual bool GetBaseDataRights(TDataSet* DataSet, const std::string& Prefix, std::string& Keys);
    virtual bool CheckDataRights() { return true; }

    // ---- virtual operations, second group ----
    // Packet size, table, keys and (SYS150 "Y") the select lists from the settings, then cdsMain;
    // the colour data set after it, its failure ignored. Answers whether cdsMain is open.
    bool OpenDataSets() override;
    virtual void ShowAuditFields(bool Show) { SetAuditFieldsVisible(cdsMain, Show); }

    // ---- routines of the family ----
    // Reopens DataSet with the request [Company ("All" is none), Param]. A failure is logged
    // ("knlBase-103"), shown in an error box and answered false; the data set stays closed.
    bool OpenForCompany(TDataSet* DataSet, const std::string& Company, const std::string& Param);
    // At the end of the fetched rows and browsing: the next packet, controls off and the data
    // source's state-change event detached meanwhile.
    void FetchNextPacketQuiet(TDataSet* DataSet, TDataSource* DataSource);
    // At the end of the fetched rows the next packet, otherwise the last row.
    void FetchNextPacketOrLast(TDataSet* DataSet);
    // Currency formats of every registered dependency whose currency is a field of the module.
    void ApplyAllCurrencyFormats();

    // ---- number and currency formats ----
    // FieldList "cdsMain:F1,F2;cdsBody1:F3": display and input handlers (where the field has none) and
    // the edit format of Decimals places (-1: up to seven).
    void SetNumberFieldFormats(const std::string& FieldList, int Decimals, bool Money);
    // Decimals of a field: quantity digits, else listed-field digits, else currency-field digits; -1.
    int GetNumberFieldDigits(const std::string& FieldName);
    // Decimals of a currency by TCurrencyDigitType, read once per currency from CMSMF; -1 when the
    // currency is empty, there is no broker or the type is unknown.
    int GetCurrencyDigits(const std::string& Currency, int DigitType);
    int QuantityDigits(const std::string& FieldName);
    int ListedFieldDigits(const std::string& FieldName);
    int CurrencyFieldDigits(const std::string& FieldName);
    // Decimals of digit setting n: its TDigitCount when not 0, else n; -1 without an entry "n".
    int DigitSettingDecimals(int n) const;
    void CurrencyFieldChange(TField* Field);
    // Field handlers of the number formats.
    void NumberFieldSetText(TField* Sender, const std::string& Text);
    void MoneyFieldGetText(TField* Sender, std::string& Text, bool DisplayText);
    void QuantityFieldGetText(TField* Sender, std::string& Text, bool DisplayText);

    // ---- handlers ----
    void DataModuleCreate(TObject* Sender);
    void DataModuleDestroy(TObject* Sender);
    void cdsMainBeforeOpen(TDataSet* DataSet);
    void cdsMainAfterOpen(TDataSet* DataSet);
    void cdsMainAfterEdit(TDataSet* DataSet);
    void cdsMainBeforePost(TDataSet* DataSet);
    void cdsMainBeforeScroll(TDataSet* DataSet);
    void cdsMainAfterScroll(TDataSet* DataSet);
    void cdsMainNewRecord(TDataSet* DataSet);

protected:
    // The owning screen, or one answering the defaults (browse state, every check passes).
    IDataModuleScreen& Screen() const;
    std::string ProgramTag() const;
    // An error box with the screen's caption.
    void ReportError(const std::string& Text);

private:
    bool AtEndOfFetched(const TDataSet* DataSet) const;
    void ClearDigitSettings();
    void ClearCurrencySettings();
};
