// Names shared by the data-access units: the data set's states, data events, change states, locate
// options, the event types of fields, data sets and data sources, and the database error.
#pragma once
#include <string>

#include "platform/classes/Classes.h"
#include "platform/classes/Events.h"
#include "platform/rtl/Exceptions.h"

class TField;
class TDataSet;
class TDataSource;
class TDataLink;
class TDataSetField;

enum TDataSetState {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
    dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TDataEvent {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
    deUpdateState, deCheckBrowseMode, deFocusControl
};

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

using TDataSetNotifyEvent = TEvent<void(TDataSet* DataSet)>;
using TFieldNotifyEvent = TEvent<void(TField* Sender)>;
using TFieldGetTextEvent = TEvent<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = TEvent<void(TField* Sender, const std::string& Text)>;
using TDataChangeEvent = TEvent<void(TObject* Sender, TField* Field)>;

// Raises EDatabaseError with the component's name in front ("cdsMain: Field 'X' not found"), as the
// class library does.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
