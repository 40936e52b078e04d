// Generic component routines: published properties read and written by name, data-set and data-source
// events suspended and put back, texts written into fields past their read-only flag, and colours,
// enabled states, grid widths and last controls applied to whatever is bound or placed by name.
// Leans on the type information (platform/classes/TypInfo.h) and platform/db; never on the widgets:
// controls are reached through the properties the controls layer publishes ("DataField", "Color",
// "Enabled", "Visible", "TabOrder", a tab sheet's "PageControl" and "PageIndex") and their parent
// component, and a grid or check list through the small interfaces below.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/classes/Graphics.h"
#include "platform/classes/StringList.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"

// ---- properties by name ---------------------------------------------------------------------------
// The property is looked up ignoring case. A missing object or name, or a class without that published
// property, reads as the empty value and is not written. Reading a property of another kind also gives
// the empty value; writing one of another kind does nothing.

void GetStrPropByName(const TObject* object, const std::string& name, std::string& value);
int64_t GetOrdPropByName(const TObject* object, const std::string& name);
void SetStrPropByName(TObject* object, const std::string& name, const std::string& value);
void SetOrdPropByName(TObject* object, const std::string& name, int64_t value);
bool HasPropByName(const TObject* object, const std::string& name);
bool DataSetHasPropByName(const TDataSet* dataSet, const std::string& name);
// tkUnknown when absent.
TTypeKind PropKindByName(const TObject* object, const std::string& name);
// An empty handler when absent.
void GetMethodPropByName(const TObject* object, const std::string& name, TMethod& method);
// Raises EPropertyConvertError for a handler of another event type.
void SetMethodPropByName(TObject* object, const std::string& name, const TMethod& method);

// ---- event suspension -----------------------------------------------------------------------------

// The ten data-set handlers in this fixed order.
inline constexpr std::array<const char*, 10> SavedDataSetEventNames = {
    "AfterEdit", "AfterInsert", "AfterOpen",  "AfterPost",    "BeforeEdit",
    "BeforeInsert", "BeforeOpen", "BeforePost", "BeforeScroll", "AfterScroll"};

struct TSavedDataSetEvents {
    std::array<TMethod, 10> Events;  // in the order of SavedDataSetEventNames
};
struct TSavedDataSourceEvents {
    TSavedDataSetEvents DataSetEvents;
    TMethod OnDataChange;
    TMethod OnStateChange;
};
struct TMyMethod {
    std::string Name;
    TMethod Method;
};
using TMethodList = std::vector<TMyMethod>;

// Save and clear, then put back, the ten handlers by property name.
void DisableDataSetEvents(TDataSet* dataSet, TSavedDataSetEvents& saved);
void RestoreDataSetEvents(TDataSet* dataSet, const TSavedDataSetEvents& saved);
// The ten of the data source's data set, then the source's OnDataChange and OnStateChange.
void DisableDataSourceEvents(TDataSource* dataSource, TSavedDataSourceEvents& saved);
void RestoreDataSourceEvents(TDataSource* dataSource, const TSavedDataSourceEvents& saved);
// The ten events of a data set off for the guard's life, put back however it ends.
class TDataSetEventsOff {
public:
    explicit TDataSetEventsOff(TDataSet* dataSet) : ds_(dataSet) { DisableDataSetEvents(ds_, saved_); }
    ~TDataSetEventsOff() { RestoreDataSetEvents(ds_, saved_); }
    TDataSetEventsOff(const TDataSetEventsOff&) = delete;
    TDataSetEventsOff& operator=(const TDataSetEventsOff&) = delete;

private:
    TDataSet* ds_;
    TSavedDataSetEvents saved_;
};

// The events of a data source and its data set off for the guard's life, put back however it ends.
class TDataSourceEventsOff {
public:
    explicit TDataSourceEventsOff(TDataSource* dataSource) : ds_(dataSource) { DisableDataSourceEvents(ds_, saved_); }
    ~TDataSourceEventsOff() { RestoreDataSourceEvents(ds_, saved_); }
    TDataSourceEventsOff(const TDataSourceEventsOff&) = delete;
    TDataSourceEventsOff& operator=(const TDataSourceEventsOff&) = delete;

private:
    TDataSource* ds_;
    TSavedDataSourceEvents saved_;
};
// One entry per name; a name the data set lacks (or an empty one) keeps an empty entry, which
// RestoreEventsByName skips.
void DisableEventsByName(TDataSet* dataSet, const std::vector<std::string>& names, TMethodList& saved);
void RestoreEventsByName(TDataSet* dataSet, const TMethodList& saved);

// ---- fields and controls --------------------------------------------------------------------------

// Writes a field even when it is read-only (the flag is restored in every case). Small-integer,
// integer and floating-point fields take the text as edit text when useEditText is set; text fields
// are cut to their size in bytes of the data set's code page without splitting a double-byte
// character. False only for a missing field.
bool SetFieldText(TField* field, const std::string& text, bool useEditText = false);

// The highlight colour under which data-aware combo boxes, radio groups and check boxes are coloured too.
inline constexpr TColor DataFieldHighlightColor = RGB(0, 200, 200);

// Each entry of the list (split by separator, trimmed; an empty entry ends the list) colours the
// owner's components whose DataField equals it ignoring case.
void SetColorByDataFields(TComponent* owner, const std::string& list, const std::string& separator, TColor color);
// The first word of each entry names the data field whose components get Enabled; empty entries are
// skipped.
void SetEnabledByDataFields(TComponent* owner, const std::string& list, const std::string& separator, bool enabled);

// What FitGridColumns needs of a data grid; the grid of the controls layer implements it. Column 0 is
// the indicator column, columns 1 to GridFieldCount() the field columns.
class IFitGridColumns {
public:
    virtual TDataSource* GridDataSource() const = 0;
    virtual int GridFieldCount() const = 0;
    virtual int GridColWidth(int column) const = 0;
    virtual void SetGridColWidth(int column, int width) = 0;
    virtual int GridClientWidth() const = 0;
    virtual bool GridEnabled() const = 0;
    virtual void SetGridEnabled(bool enabled) = 0;
    // The system's horizontal scroll bar height (SM_CYHSCROLL).
    virtual int HorzScrollBarHeight() const = 0;
    virtual void SetGridParentClientWidth(int width) = 0;

protected:
    virtual ~IFitGridColumns() = default;
};
// Widens the field columns to fill the grid, or the grid's parent to hold the columns.
void FitGridColumns(IFitGridColumns* grid);

// What CopySelectedCheckListItems needs of a check list box (the controls layer's check list implements it).
class ICheckListItems {
public:
    virtual TStrings* CheckListItems() const = 0;
    virtual bool CheckListItemSelected(int index) const = 0;

protected:
    virtual ~ICheckListItems() = default;
};
// Every selected item of source is added to target unless target has an item of that text.
void CopySelectedCheckListItems(const ICheckListItems* source, ICheckListItems* target);

// Assigned, active (a failure while asking counts as inactive), browsing, and not empty.
bool DataSetHasRecords(const TDataSet* dataSet);
std::string GetComponentName(const TComponent* component);

// The tab sheets of a page control in page order: the components of the page control's owner that are
// tab sheets ("TTabSheet") whose PageControl is it, ordered by PageIndex.
std::vector<TComponent*> GetPageControlSheets(const TComponent* pageControl);

struct LastControl {
    std::string Name;
    int TabOrder = 0;
};
inline constexpr int MaxLastControlPages = 16;

// For each page (at most 16; the last "TbsBrowse" and then "TbsUDF" left out): the name of the visible,
// enabled windowed control placed directly on it with the highest tab order; names lists them in page
// order and control is the one of the last such page (nil when none).
void GetLastControlOfPages(const TComponent* pageControl, std::vector<std::string>& names, TComponent*& control);
