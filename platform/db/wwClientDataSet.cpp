// The grid library's client data set and data source (see wwClientDataSet.h).
#include "platform/db/wwClientDataSet.h"

#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"

TwwClientDataSet::~TwwClientDataSet() = default;
TwwDataSource::~TwwDataSource() = default;

// A null list empties the entries rather than being an error. Otherwise the texts are copied, so
// the caller keeps ownership of its list.
void TwwClientDataSet::SetControlType(TStrings* list) {
    if (list) controlType_.Assign(list);
    else controlType_.Clear();
}

// Both outputs are cleared first, so a false result leaves them empty. "UDF01;CheckBox;Y;N" splits
// at the first two semicolons only, giving Type "CheckBox" and Parameters "Y;N".
bool TwwClientDataSet::GetControlType(const std::string& FieldName, std::string& Type, std::string& Parameters) const {
    Type.clear();
    Parameters.clear();
    for (int i = 0; i < controlType_.Count(); ++i) {
        std::string entry = controlType_.Strings(i);
        size_t first = entry.find(';');
        // An entry without a semicolon has no type and is passed over, even if its text equals the
        // field name.
        if (first == std::string::npos || !SameText(Trim(entry.substr(0, first)), Trim(FieldName))) continue;
        std::string rest = entry.substr(first + 1);
        size_t second = rest.find(';');
        // Without a second semicolon, second is npos and substr takes all of rest as the type.
        // Type is trimmed, while Parameters keeps its spaces.
        Type = Trim(rest.substr(0, second));
        if (second != std::string::npos) Parameters = rest.substr(second + 1);
        return true;
    }
    return false;
}

QW_REGISTER_CLASS(TwwClientDataSet, TClientDataSet) {
    c.Property("ValidateWithMask", &TwwClientDataSet::ValidateWithMask, &TwwClientDataSet::SetValidateWithMask);
    c.Property(
        "ControlType", [](const TwwClientDataSet& d) { return const_cast<TwwClientDataSet&>(d).ControlType(); },
        [](TwwClientDataSet& d, TStrings* list) { d.SetControlType(list); });
}
QW_REGISTER_CLASS(TwwDataSource, TDataSource) {}
