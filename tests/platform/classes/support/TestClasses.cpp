// Registration of the test classes.
#include "TestClasses.h"

#include "platform/classes/FormReader.h"

// Ties the members of the test components to the names that component definitions use, with one
// registration block per class that also names its parent class. Values and events go in as
// properties, component pointers as fields, and methods as handlers that an event can find by
// name. The few method bodies leave traces for the tests to read: handlers append to Log, and
// Loaded counts its calls.
void TTestColumn::Assign(const TPersistent* source) {
    if (auto* c = dynamic_cast<const TTestColumn*>(source)) {
        FieldName = c->FieldName;
        Width = c->Width;
        return;
    }
    // Any source that is not a TTestColumn lands here, null included, because dynamic_cast of a
    // null pointer gives null.
    TCollectionItem::Assign(source);
}

TTestPanel::TTestPanel(TComponent* owner) : TComponent(owner) {}

void TTestPanel::Loaded() {
    TComponent::Loaded();
    ++LoadedCalls;
}

void TTestForm::AfterConstruction() {
    // ClassName() is virtual, so for a TfrmTestChild the message names TfrmTestChild, while the
    // second argument stays TTestForm for every descendant.
    if (!InitInheritedComponent(this, "TTestForm")) throw EResNotFound("Resource " + ClassName() + " not found");
}

void TfrmTestBase::btnOKClick(TObject*) { Log.push_back("base btnOKClick"); }
void TfrmTestBase::pnlMainClick(TObject*) { Log.push_back("base pnlMainClick"); }
void TfrmTestBase::Measure(TObject*, int& size) { size = 42; }
void TfrmTestChild::btnOKClick(TObject*) { Log.push_back("child btnOKClick"); }

QW_REGISTER_CLASS(TTestColumn, TCollectionItem) {
    c.Property("FieldName", &TTestColumn::FieldName);
    c.Property("Width", &TTestColumn::Width);
}

QW_REGISTER_CLASS(TTestPanel, TComponent) {
    c.Property("Caption", &TTestPanel::Caption, "TCaption");
    c.Property("Align", &TTestPanel::Align);
    c.Property("Visible", &TTestPanel::Visible);
    c.Property("Width", &TTestPanel::Width);
    c.Property("Ratio", &TTestPanel::Ratio);
    c.Property("Color", &TTestPanel::Color, "TColor");
    c.Property("Cursor", &TTestPanel::Cursor, "TCursor");
    c.Property("Style", &TTestPanel::Style, "TFontStyles");
    c.Property("Accel", &TTestPanel::Accel);
    c.Property("Big", &TTestPanel::Big);
    c.Property("Value", &TTestPanel::Value);
    c.Property("When", &TTestPanel::When, "TDateTime");
    // The setters of Font and Items copy the contents with Assign, so the panel keeps its own
    // objects and never takes over the pointer passed in.
    c.Property("Font", &TTestPanel::Font, &TTestPanel::SetFont);
    c.Property("Items", &TTestPanel::Items, &TTestPanel::SetItems);
    c.Property("Columns", [](const TTestPanel& p) -> TCollection* { return p.Columns(); }, nullptr, "TCollection");
    c.Property("Link", &TTestPanel::Link, &TTestPanel::SetLink);
    c.Event("OnClick", &TTestPanel::OnClick);
    c.Event("OnMeasure", &TTestPanel::OnMeasure);
    c.Property("OnDblClick", &TTestPanel::OnDblClick, &TTestPanel::SetOnDblClick);
    // Has no storage of its own: writing 30 sets Width to 60. Integer division loses the odd unit,
    // so Width 101 reads as 50, and writing that back gives 100.
    c.Property("HalfWidth", [](const TTestPanel& p) { return p.Width / 2; }, [](TTestPanel& p, int v) { p.Width = v * 2; });
    c.Property("ReadOnlyText", [](const TTestPanel& p) { return p.Caption + "!"; }, nullptr);
    c.DefineBinaryProperty("Blob", [](TTestPanel& p, const std::string& bytes) { p.Binary = bytes; });
    // The last function decides whether the entry is written at all; an empty Cells is left out.
    c.DefineProperty(
        "Cells",
        [](TTestPanel& p, TReader& r) {
            // Without this, reading into a filled panel would append to the old cells instead of
            // replacing them.
            p.Cells.clear();
            r.ReadListBegin();
            while (!r.EndOfList()) p.Cells.push_back(r.ReadInteger());
            r.ReadListEnd();
        },
        [](const TTestPanel& p, TWriter& w) {
            w.WriteListBegin();
            for (int v : p.Cells) w.WriteInteger(v);
            w.WriteListEnd();
        },
        [](const TTestPanel& p) { return !p.Cells.empty(); });
}

QW_REGISTER_CLASS(TTestForm, TComponent) {
    c.Property("Caption", &TTestForm::Caption);
}

QW_REGISTER_CLASS(TfrmTestBase, TTestForm) {
    c.Field("pnlMain", &TfrmTestBase::pnlMain);
    c.Field("btnOK", &TfrmTestBase::btnOK);
    c.Handler("btnOKClick", &TfrmTestBase::btnOKClick);
    c.Handler("pnlMainClick", &TfrmTestBase::pnlMainClick);
    c.Handler("Measure", &TfrmTestBase::Measure);
}

QW_REGISTER_CLASS(TfrmTestChild, TfrmTestBase) {
    c.Field("lblNote", &TfrmTestChild::lblNote);
    // btnOKClick is not virtual, so taking the base handler's place rests on registering the same
    // name again for this class.
    c.Handler("btnOKClick", &TfrmTestChild::btnOKClick);
}

QW_REGISTER_CLASS(TTestRoot, TComponent) {
    c.Field("pnlA", &TTestRoot::pnlA);
    c.Handler("Clicked", &TTestRoot::Clicked);
}
