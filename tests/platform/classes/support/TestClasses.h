// Small component classes for the component-model tests: a form-like root, a control-like panel with
// properties of every kind, a collection of columns, and two form classes, one descending from the other.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/classes/Collection.h"
#include "platform/classes/Graphics.h"
#include "platform/classes/StringList.h"
#include "platform/classes/TypInfo.h"

enum TTestAlign { taNone, taTop, taBottom, taClient };
QW_ENUM_TYPE(TTestAlign, taNone, taTop, taBottom, taClient)

class TTestColumn : public TCollectionItem {
public:
    using TCollectionItem::TCollectionItem;
    std::string ClassName() const override { return "TTestColumn"; }
    void Assign(const TPersistent* source) override;
    std::string FieldName;
    int Width = 64;
};

class TTestPanel : public TComponent {
public:
    explicit TTestPanel(TComponent* owner);
    std::string ClassName() const override { return "TTestPanel"; }
    void SetParentComponent(TComponent* value) override { parent_ = value; }
    TComponent* GetParentComponent() const override { return parent_; }
    bool HasParent() const override { return true; }
    void Loaded() override;

    std::string Caption;
    TTestAlign Align = taNone;
    bool Visible = true;
    int Width = 100;
    double Ratio = 0;
    TColor Color = clBtnFace;
    TCursor Cursor = crDefault;
    TFontStyles Style = 0;
    char Accel = 'A';
    int64_t Big = 0;
    OleVariant Value;
    TDateTime When = 0;
    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* font) { font_->Assign(font); }
    TStringList* Items() const { return items_.get(); }
    void SetItems(TStringList* items) { items_->Assign(items); }
    TTypedCollection<TTestColumn>* Columns() const { return columns_.get(); }
    TComponent* Link() const { return link_; }
    void SetLink(TComponent* link) { link_ = link; }
    TNotifyEvent OnClick;
    TEvent<void(TObject*, int&)> OnMeasure;
    const TNotifyEvent& OnDblClick() const { return dblClick_; }
    void SetOnDblClick(const TNotifyEvent& e) { dblClick_ = e; }
    std::string Binary;       // from the binary defined property "Blob"
    std::vector<int> Cells;   // from the defined property "Cells"
    int LoadedCalls = 0;
    bool WasLoadingWhenLinked = false;

private:
    TNotifyEvent dblClick_;
    TComponent* parent_ = nullptr;
    TComponent* link_ = nullptr;
    std::unique_ptr<TFont> font_ = std::make_unique<TFont>();
    std::unique_ptr<TStringList> items_ = std::make_unique<TStringList>();
    std::unique_ptr<TTypedCollection<TTestColumn>> columns_ =
        std::make_unique<TTypedCollection<TTestColumn>>("TTestColumn", this);
};

// A root like a form: reads the definitions of its class chain after construction.
class TTestForm : public TComponent {
public:
    explicit TTestForm(TComponent* owner) : TComponent(owner) {}
    std::string ClassName() const override { return "TTestForm"; }
    void AfterConstruction() override;
    std::string Caption;
    std::vector<std::string> Log;
};

class TfrmTestBase : public TTestForm {
public:
    using TTestForm::TTestForm;
    std::string ClassName() const override { return "TfrmTestBase"; }
    void btnOKClick(TObject* Sender);
    void pnlMainClick(TObject* Sender);
    void Measure(TObject* Sender, int& size);
    TTestPanel* pnlMain = nullptr;
    TTestPanel* btnOK = nullptr;
};

class TfrmTestChild : public TfrmTestBase {
public:
    using TfrmTestBase::TfrmTestBase;
    std::string ClassName() const override { return "TfrmTestChild"; }
    void btnOKClick(TObject* Sender);  // takes the place of the ancestor's handler of that name
    TTestPanel* lblNote = nullptr;
};

// A plain root for definitions read from text in the tests.
class TTestRoot : public TComponent {
public:
    explicit TTestRoot(TComponent* owner) : TComponent(owner) {}
    std::string ClassName() const override { return "TTestRoot"; }
    void Clicked(TObject* Sender) { Log.push_back("Clicked"); (void)Sender; }
    std::vector<std::string> Log;
    TTestPanel* pnlA = nullptr;
};
