// The grid library's client data set and data source: the platform's client data set with the two
// settings the module's definitions carry, whether typed input is checked against the fields' edit
// masks and the per-field control types ("MH004;CustomEdit;cboMH004G", "UDF01;CheckBox;Y;N") that tell
// grids and dialogs which editor a field uses. Qt-free.
#pragma once
#include <string>

#include "platform/classes/StringList.h"
#include "platform/db/DBClient.h"

class TwwClientDataSet : public TClientDataSet {
public:
    explicit TwwClientDataSet(TComponent* owner) : TClientDataSet(owner) {}
    // Out of line, so that whatever names the class links its registration too.
    ~TwwClientDataSet() override;
    std::string ClassName() const override { return "TwwClientDataSet"; }

    // Read by the editors that check typed text against a field's edit mask.
    bool ValidateWithMask() const { return validateWithMask_; }
    void SetValidateWithMask(bool v) { validateWithMask_ = v; }

    // Entries "field;type[;parameters]", one per field.
    TStrings* ControlType() { return &controlType_; }
    const TStrings* ControlType() const { return &controlType_; }
    void SetControlType(TStrings* list);
    // The type of the first entry naming the field (ignoring case) and the text after the type
    // ("" when there is none); false when no entry names the field.
    bool GetControlType(const std::string& FieldName, std::string& Type, std::string& Parameters) const;

private:
    bool validateWithMask_ = false;
    TStringList controlType_;
};

class TwwDataSource : public TDataSource {
public:
    explicit TwwDataSource(TComponent* owner) : TDataSource(owner) {}
    ~TwwDataSource() override;
    std::string ClassName() const override { return "TwwDataSource"; }
};
