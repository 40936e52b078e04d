// The data-aware combo box over QComboBox and a field data link: what the field holds is shown as the
// item that stores it, a pick writes the field, typing waits for the exit or the post.
#include "platform/ui/wwdbcomb.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include "platform/rtl/SysUtils.h"

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Runs the box's code from a Qt signal, dropping the call once the box is gone or going.
template <class F>
auto Slot(TwwDBCustomComboBox* box, F f) {
    TComponentRef<TwwDBCustomComboBox> ref(box);
    return [ref, f](auto&&...) {
        QwGuard([&] {
            if (ref && !ref->IsDestroying()) f(ref.Get());
        });
    };
}

void SetBase(QWidget* w, TColor c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, ToQColor(c));
    w->setPalette(pal);
}

}  // namespace

TwwDBCustomComboBox::TwwDBCustomComboBox(TComponent* owner) : TWinControl(owner, new QComboBox) {
    SetTabStop(true);
    Combo()->setFocusPolicy(Qt::StrongFocus);
    Combo()->setInsertPolicy(QComboBox::NoInsert);
    SetColor(clWindow);
    SetBounds(0, 0, 121, 21);
    link_.SetControl(this);
    link_.OnDataChange = TNotifyEvent(this, &TwwDBCustomComboBox::DataChange);
    link_.OnEditingChange = TNotifyEvent(this, &TwwDBCustomComboBox::EditingChange);
    link_.OnUpdateData = TNotifyEvent(this, &TwwDBCustomComboBox::UpdateData);
    link_.OnActiveChange = TNotifyEvent(this, &TwwDBCustomComboBox::DataChange);
    link_.OnFocusControl = TNotifyEvent(this, &TwwDBCustomComboBox::FocusField);
    items_.OnChange = TNotifyEvent(this, &TwwDBCustomComboBox::Refill);
    QObject::connect(Combo(), &QComboBox::activated, Combo(), Slot(this, [](TwwDBCustomComboBox* b) { b->Picked(); }));
    SetStyle(csDropDown);
}

TwwDBCustomComboBox::~TwwDBCustomComboBox() {
    Destroying();
    link_.SetDataSource(nullptr);
}

QComboBox* TwwDBCustomComboBox::Combo() const { return static_cast<QComboBox*>(Widget()); }

void TwwDBCustomComboBox::SetDataSource(TDataSource* source) {
    if (DataSource()) RemoveFreeNotification(DataSource());
    link_.SetDataSource(source);
    if (source) FreeNotification(source);
    DataChange(nullptr);
    ApplyReadOnly();
}

void TwwDBCustomComboBox::SetDataField(const std::string& name) {
    link_.SetFieldName(name);
    DataChange(nullptr);
    ApplyReadOnly();
}

void TwwDBCustomComboBox::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component == DataSource()) link_.SetDataSource(nullptr);
}

void TwwDBCustomComboBox::SetReadOnly(bool r) {
    readOnly_ = r;
    link_.SetReadOnly(r);
    ApplyReadOnly();
}

void TwwDBCustomComboBox::ApplyReadOnly() {
    // A bound box takes typing only while its data set edits; the key that starts editing comes first.
    if (QLineEdit* le = Combo()->lineEdit()) le->setReadOnly(readOnly_ || (Bound() && !link_.Editing()));
}

void TwwDBCustomComboBox::SetStyle(TComboBoxStyle s) {
    style_ = s;
    Combo()->setEditable(Editable());
    if (QLineEdit* le = Combo()->lineEdit(); le && !le->property("qwWired").toBool()) {
        // A line edit is made anew each time the box becomes editable: wire each one once.
        le->setProperty("qwWired", true);
        Bridge(le);
        QObject::connect(le, &QLineEdit::textEdited, le, Slot(this, [](TwwDBCustomComboBox* b) { b->Typed(); }));
    }
    ColorChanged();
    ApplyReadOnly();
    if (Bound()) DataChange(nullptr);
}

void TwwDBCustomComboBox::SetMapList(bool m) {
    mapList_ = m;
    if (Bound()) DataChange(nullptr);
}

void TwwDBCustomComboBox::SetDropDownCount(int n) {
    dropDownCount_ = n;
    Combo()->setMaxVisibleItems(std::max(n, 1));
}

int TwwDBCustomComboBox::ItemIndex() const { return Combo()->currentIndex(); }

void TwwDBCustomComboBox::SetItemIndex(int index) {
    if (index < -1 || index >= items_.Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    syncing_ = true;
    Combo()->setCurrentIndex(index);
    if (index == -1 && Combo()->isEditable()) Combo()->setEditText(QString());
    syncing_ = false;
}

std::string TwwDBCustomComboBox::DisplayValue(int index) const {
    const std::string& line = items_.Strings(index);
    return line.substr(0, line.find('\t'));
}

std::string TwwDBCustomComboBox::StoredValue(int index) const {
    const std::string& line = items_.Strings(index);
    const size_t tab = line.find('\t');
    if (!mapList_ || tab == std::string::npos) return line.substr(0, tab);
    return line.substr(tab + 1);
}

int TwwDBCustomComboBox::IndexOfStored(const std::string& value) const {
    for (int i = 0; i < items_.Count(); ++i)
        if (StoredValue(i) == value) return i;
    return -1;
}

std::string TwwDBCustomComboBox::Value() const {
    const std::string shown = GetText();
    const int index = ItemIndex();
    if (index >= 0 && index < items_.Count() && DisplayValue(index) == shown) return StoredValue(index);
    // Typed text that names an item stores what the item stores.
    for (int i = 0; i < items_.Count(); ++i)
        if (DisplayValue(i) == shown) return StoredValue(i);
    return shown;
}

std::string TwwDBCustomComboBox::GetText() const {
    if (Combo()->isEditable()) return Combo()->currentText().toStdString();
    const int i = Combo()->currentIndex();
    return i >= 0 && i < items_.Count() ? DisplayValue(i) : std::string();
}

void TwwDBCustomComboBox::TextChanged() {
    syncing_ = true;
    if (Combo()->isEditable()) {
        Combo()->setEditText(Q(text_));
    } else {
        int found = -1;
        for (int i = 0; i < items_.Count() && found < 0; ++i)
            if (DisplayValue(i) == text_) found = i;
        Combo()->setCurrentIndex(found);
    }
    syncing_ = false;
}

void TwwDBCustomComboBox::ShowValue(const std::string& value) {
    syncing_ = true;
    const int index = IndexOfStored(value);
    Combo()->setCurrentIndex(index);
    // A value no item stores is shown as it is where text can stand, else nothing is selected.
    if (index < 0 && Combo()->isEditable()) Combo()->setEditText(Q(value));
    syncing_ = false;
}

void TwwDBCustomComboBox::Refill(TObject*) {
    const std::string keep = GetText();
    syncing_ = true;
    Combo()->clear();
    for (int i = 0; i < items_.Count(); ++i) Combo()->addItem(Q(DisplayValue(i)));
    Combo()->setCurrentIndex(-1);
    if (Combo()->isEditable()) Combo()->setEditText(Q(keep));
    syncing_ = false;
    if (Bound()) DataChange(nullptr);
}

void TwwDBCustomComboBox::ColorChanged() {
    TWinControl::ColorChanged();
    SetBase(Combo(), Color());
    if (QLineEdit* le = Combo()->lineEdit()) SetBase(le, Color());
}

void TwwDBCustomComboBox::DataChange(TObject*) {
    TField* f = link_.Field();
    ShowValue(f ? f->Text() : std::string());
}

void TwwDBCustomComboBox::EditingChange(TObject*) { ApplyReadOnly(); }

void TwwDBCustomComboBox::UpdateData(TObject*) {
    if (TField* f = link_.Field()) f->SetText(Value());
}

void TwwDBCustomComboBox::FocusField(TObject*) {
    if (CanFocus()) SetFocus();
}

void TwwDBCustomComboBox::Picked() {
    if (syncing_) return;
    if (Bound()) {
        const int picked = ItemIndex();
        bool editing = false;
        try {
            editing = link_.Edit();
        } catch (...) {
            DataChange(nullptr);
            throw;
        }
        if (!editing) {
            // Read-only, or a data set that cannot edit: the field's value comes back.
            DataChange(nullptr);
            QApplication::beep();
            return;
        }
        // Going into edit shows the record again; the pick stands.
        syncing_ = true;
        Combo()->setCurrentIndex(picked);
        syncing_ = false;
        link_.Modify();
        link_.UpdateRecord();
    }
    Click();
    if (OnChange) OnChange(this);
}

void TwwDBCustomComboBox::Typed() {
    if (syncing_) return;
    if (Bound()) link_.Modify();
    if (OnChange) OnChange(this);
}

bool TwwDBCustomComboBox::WantsKey(WORD key) const {
    // An open list takes Enter and Esc itself; Esc also drops a change not yet written.
    const bool open = Combo()->view() && Combo()->view()->isVisible();
    if (key == VK_ESCAPE) return open || (Bound() && link_.Modified());
    return key == VK_RETURN && open;
}

void TwwDBCustomComboBox::KeyDown(WORD& key, TShiftState shift) {
    TWinControl::KeyDown(key, shift);
    if (!Bound()) return;
    if (key == VK_ESCAPE && link_.Modified()) {
        link_.Reset();
        if (QLineEdit* le = Combo()->lineEdit()) le->selectAll();
        key = 0;
    } else if (Editable() && (key == VK_DELETE || key == VK_BACK || (key == VK_INSERT && (shift & ssShift)))) {
        if (!link_.Edit()) key = 0;
        ApplyReadOnly();
    }
}

void TwwDBCustomComboBox::KeyPress(TKeyChar& key) {
    TWinControl::KeyPress(key);
    if (key == 0 || !Bound() || !Editable()) return;
    const bool typing = key == 8 || key == 0x16 || key == 0x18 || key >= 0x20;
    if (typing && !link_.Edit()) {
        QApplication::beep();
        key = 0;
    }
    ApplyReadOnly();
}

void TwwDBCustomComboBox::DoExit() {
    try {
        link_.UpdateRecord();
    } catch (...) {
        // The focus stays until the text is accepted or dropped with Esc.
        if (QLineEdit* le = Combo()->lineEdit()) le->selectAll();
        throw;
    }
    TWinControl::DoExit();
}
