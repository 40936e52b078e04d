// Qt adapters of the standard controls; signals reach the controls through the guard.
#include "platform/ui/StdCtrls.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>

#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

namespace {

// The byte count goes along, so a zero byte inside a string doesn't cut it short. Strings on the
// controls' side are UTF-8, and S turns Qt's text back into the same encoding.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

// Runs a control's code from a Qt signal, dropping the call once the control is gone.
template <class C, class F>
auto Slot(C* control, F f) {
    // The lambda keeps a reference that can be tested instead of a bare pointer, because the Qt
    // connection may still fire when the control is going away.
    TComponentRef<C> ref(control);
    // Any signal arguments are accepted and dropped, so one wrapper fits signals of every
    // signature; the handlers read the new state from the widget instead.
    return [ref, f](auto&&...) {
        QwGuard([&] {
            // Qt may still signal while the control is being freed.
            if (ref && !ref->IsDestroying()) f(ref.Get());
        });
    };
}

// Whatever is neither right nor centred falls through to left, so the result is always a valid
// horizontal flag that TLabel can combine with a vertical one.
Qt::Alignment QtAlign(TAlignment a) {
    switch (a) {
        case taRightJustify: return Qt::AlignRight;
        case taCenter: return Qt::AlignHCenter;
        default: return Qt::AlignLeft;
    }
}

// Works on a copy of the widget's palette and sets it back whole, so the other roles keep their
// colours.
void SetRole(QWidget* w, QPalette::ColorRole role, TColor c) {
    QPalette pal = w->palette();
    pal.setColor(role, ToQColor(c));
    w->setPalette(pal);
}

}  // namespace

// ---- TLabel -------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner, new QLabel) {
    SetParentColor(true);
    // Qt would otherwise guess the format and render a caption such as "<b>x</b>" as markup
    // instead of showing its characters.
    Label()->setTextFormat(Qt::PlainText);
    Refresh();
}

QLabel* TLabel::Label() const { return static_cast<QLabel*>(Widget()); }

// Every setter ends up here and all properties are applied again, so none of them needs to know
// about the others. The size comes last because the hint depends on the text and the wrapping set
// above it.
void TLabel::Refresh() {
    QLabel* l = Label();
    // With accelerators on, "&Save" is shown as "Save"; with them off the ampersand is ordinary
    // text and stays visible.
    l->setText(Q(showAccelChar_ ? StripHotkey(text_) : text_));
    l->setAlignment(QtAlign(alignment_) | Qt::AlignTop);
    l->setWordWrap(wordWrap_);
    l->setAutoFillBackground(!transparent_);
    // Only an unwrapped label fits itself to its text. A wrapped one keeps its width, since the
    // width decides where the lines break. SetBounds is left out when the size is already right.
    if (autoSize_ && !wordWrap_) {
        QSize s = l->sizeHint();
        if (s.width() != Width() || s.height() != Height()) SetBounds(Left(), Top(), s.width(), s.height());
    }
}

void TLabel::SetAlignment(TAlignment a) { alignment_ = a; Refresh(); }
void TLabel::SetAutoSize(bool a) { autoSize_ = a; Refresh(); }
void TLabel::SetWordWrap(bool w) { wordWrap_ = w; Refresh(); }
void TLabel::SetTransparent(bool t) { transparent_ = t; Refresh(); }
void TLabel::SetShowAccelChar(bool s) { showAccelChar_ = s; Refresh(); }
void TLabel::TextChanged() { Refresh(); }
// A new font changes the room the text needs, so after the base class has handled the change the
// label is measured again.
void TLabel::FontChanged() {
    TGraphicControl::FontChanged();
    Refresh();
}
void TLabel::ColorChanged() {
    TGraphicControl::ColorChanged();
    Refresh();
}

// ---- TCustomEdit, TEdit -------------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner, QWidget* widget) : TWinControl(owner, widget) {
    SetTabStop(true);
    widget->setFocusPolicy(Qt::StrongFocus);
}

void TCustomEdit::SetReadOnly(bool r) { readOnly_ = r; }
// A negative limit is stored as 0, which the edit controls treat as no limit.
void TCustomEdit::SetMaxLength(int n) { maxLength_ = std::max(n, 0); }

void TCustomEdit::Change() {
    if (OnChange) OnChange(this);
}

// Text fields paint their background with the palette's Base role, so the control's colour has to
// go there too.
void TCustomEdit::ColorChanged() {
    TWinControl::ColorChanged();
    if (Widget()) SetRole(Widget(), QPalette::Base, Color());
}

TEdit::TEdit(TComponent* owner) : TEdit(owner, new QLineEdit) {}

// Takes the line edit from the caller, so a derived control can supply a QLineEdit of its own
// kind; LineEdit casts to that type unchecked.
TEdit::TEdit(TComponent* owner, QLineEdit* edit) : TCustomEdit(owner, edit) {
    SetColor(clWindow);
    SetBounds(0, 0, 121, 21);
    Wire();
}

void TEdit::Wire() {
    // textChanged comes for typing and for text set by code alike, so Change runs for both.
    QObject::connect(LineEdit(), &QLineEdit::textChanged, LineEdit(), Slot(this, [](TEdit* e) { e->Change(); }));
    // textEdited comes only for the user's edits. The setText below therefore can't start this
    // handler again, though it does send textChanged and so runs Change for the converted text.
    QObject::connect(LineEdit(), &QLineEdit::textEdited, LineEdit(), Slot(this, [](TEdit* e) {
        if (e->charCase_ == ecNormal) return;
        QLineEdit* le = e->LineEdit();
        // setText moves the cursor to the end and resets the modified flag, so both are put back.
        // Typing "b" into "A|C" gives "Ab|C"; the text becomes "ABC" and the cursor returns to 2
        // instead of jumping to 3.
        int pos = le->cursorPosition();
        QString t = e->charCase_ == ecUpperCase ? le->text().toUpper() : le->text().toLower();
        if (t != le->text()) {
            le->setText(t);
            le->setCursorPosition(pos);
            le->setModified(true);
        }
    }));
}

QLineEdit* TEdit::LineEdit() const { return static_cast<QLineEdit*>(Widget()); }
std::string TEdit::GetText() const { return S(LineEdit()->text()); }
void TEdit::TextChanged() { LineEdit()->setText(Q(text_)); }

// Text already in the field is converted at once; later typing is converted by the textEdited
// handler. Going back to ecNormal leaves the text as it is.
void TEdit::SetCharCase(TEditCharCase c) {
    charCase_ = c;
    if (c == ecUpperCase) SetText(S(LineEdit()->text().toUpper()));
    if (c == ecLowerCase) SetText(S(LineEdit()->text().toLower()));
}

void TEdit::SetPasswordChar(char32_t c) {
    passwordChar_ = c;
    LineEdit()->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::SetReadOnly(bool r) {
    TCustomEdit::SetReadOnly(r);
    LineEdit()->setReadOnly(r);
}

void TEdit::SetMaxLength(int n) {
    TCustomEdit::SetMaxLength(n);
    // Qt has no value for "unlimited", so 0 or less becomes 32767, the limit a QLineEdit starts
    // with.
    LineEdit()->setMaxLength(n > 0 ? n : 32767);
}

bool TEdit::Modified() const { return LineEdit()->isModified(); }
void TEdit::SetModified(bool m) { LineEdit()->setModified(m); }
// With a selection the cursor may stand at either end of it, so the start is asked for separately;
// without one the cursor position is the start.
int TEdit::SelStart() const {
    QLineEdit* le = LineEdit();
    return le->hasSelectedText() ? le->selectionStart() : le->cursorPosition();
}
int TEdit::SelLength() const { return static_cast<int>(LineEdit()->selectedText().size()); }
void TEdit::SetSelStart(int s) { LineEdit()->setCursorPosition(s); }
// Set SelStart first, then SelLength, because moving the cursor drops the selection. In "hello",
// start 1 and length 3 select "ell", and SelStart still answers 1 although the cursor now stands
// at 4.
void TEdit::SetSelLength(int n) { LineEdit()->setSelection(SelStart(), n); }
void TEdit::SelectAll() { LineEdit()->selectAll(); }
std::string TEdit::SelText() const { return S(LineEdit()->selectedText()); }

// ---- TMemo --------------------------------------------------------------------------------------

TMemo::TMemo(TComponent* owner) : TCustomEdit(owner, new QPlainTextEdit) {
    SetColor(clWindow);
    SetBounds(0, 0, 185, 89);
    // In a scroll area the viewport, not the outer widget, gets the mouse events over the text, so
    // it is bridged as well.
    Bridge(TextEdit()->viewport());
    // The text lives twice, in lines_ and in the Qt editor. Each side copies its changes to the
    // other, and syncing_ stops the copy from coming back.
    lines_.OnChange = TNotifyEvent(this, &TMemo::LinesChanged);
    QObject::connect(TextEdit(), &QPlainTextEdit::textChanged, TextEdit(), Slot(this, [](TMemo* m) {
        // While syncing_ is set, LinesChanged returns at once. Without that, each keystroke would
        // come back as setPlainText, which resets the cursor and the undo history.
        if (!m->syncing_) {
            m->syncing_ = true;
            m->lines_.SetText(m->GetText());
            m->syncing_ = false;
        }
        // Change runs outside the check, so an edit made through lines_ is reported just as typing
        // is.
        m->Change();
    }));
}

// Carries a change of lines_ into the editor. The separator goes before each line but the first,
// so "a" and "b" become "a\nb" with no empty line at the end.
void TMemo::LinesChanged(TObject*) {
    if (syncing_) return;
    syncing_ = true;
    std::string t;
    for (int i = 0; i < lines_.Count(); ++i) t += (i ? "\n" : "") + lines_.Strings(i);
    TextEdit()->setPlainText(Q(t));
    syncing_ = false;
}

QPlainTextEdit* TMemo::TextEdit() const { return static_cast<QPlainTextEdit*>(Widget()); }

std::string TMemo::GetText() const {
    // The platform's memo text ends its lines with CR LF.
    std::string t = S(TextEdit()->toPlainText());
    return StringReplace(t, "\n", "\r\n", rfReplaceAll);
}

// The reverse of GetText: "a\r\nb" is handed to Qt as "a\nb", since its plain text separates lines
// with a single line feed.
void TMemo::TextChanged() {
    std::string t = StringReplace(text_, "\r\n", "\n", rfReplaceAll);
    TextEdit()->setPlainText(Q(t));  // the lines follow through textChanged
}

void TMemo::SetWordWrap(bool w) {
    wordWrap_ = w;
    TextEdit()->setLineWrapMode(w ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetReadOnly(bool r) {
    TCustomEdit::SetReadOnly(r);
    TextEdit()->setReadOnly(r);
}

bool TMemo::Modified() const { return TextEdit()->document()->isModified(); }
void TMemo::SetModified(bool m) { TextEdit()->document()->setModified(m); }
int TMemo::SelStart() const { return TextEdit()->textCursor().selectionStart(); }
int TMemo::SelLength() const {
    QTextCursor c = TextEdit()->textCursor();
    return c.selectionEnd() - c.selectionStart();
}
// textCursor returns a copy, so moving it has no effect until setTextCursor hands it back. A plain
// setPosition moves the anchor too, which drops the selection.
void TMemo::SetSelStart(int s) {
    QTextCursor c = TextEdit()->textCursor();
    c.setPosition(s);
    TextEdit()->setTextCursor(c);
}
// First puts anchor and position together at the start of the selection, then moves only the
// position. With the start at 5 and n = 3 the anchor stays at 5 and the position goes to 8.
void TMemo::SetSelLength(int n) {
    QTextCursor c = TextEdit()->textCursor();
    c.setPosition(c.selectionStart());
    c.setPosition(c.position() + n, QTextCursor::KeepAnchor);
    TextEdit()->setTextCursor(c);
}
void TMemo::SelectAll() { TextEdit()->selectAll(); }
std::string TMemo::SelText() const { return S(TextEdit()->textCursor().selectedText()); }

// Tab and Enter count as text input only when the memo is set to take them; for every other key it
// makes no claim.
bool TMemo::WantsKey(WORD key) const {
    if (key == VK_TAB) return wantTabs_;
    if (key == VK_RETURN) return wantReturns_;
    return false;
}

// ---- TButton ------------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TButton(owner, new QPushButton) {}

TButton::TButton(TComponent* owner, QPushButton* button) : TButtonControl(owner, button) {
    SetTabStop(true);
    button->setFocusPolicy(Qt::StrongFocus);
    // Qt makes push buttons in a dialog auto-default, so that Enter could press whichever has the
    // focus. Here DialogKeyFor decides that instead.
    button->setAutoDefault(false);
    SetBounds(0, 0, 75, 25);
    Wire();
}

void TButton::Wire() {
    QObject::connect(PushButton(), &QPushButton::clicked, PushButton(), Slot(this, [](TButton* b) { b->Click(); }));
}

QPushButton* TButton::PushButton() const { return static_cast<QPushButton*>(Widget()); }
// The caption is passed with its "&", which Qt also reads as the mark of the accelerator letter.
void TButton::TextChanged() { PushButton()->setText(Q(text_)); }

void TButton::SetDefault(bool d) {
    default_ = d;
    PushButton()->setDefault(d);
}

void TButton::Click() {
    // The result is set before the base class's Click, so code run from there already finds it on
    // the form and can still replace it.
    if (TCustomForm* form = GetParentForm(this); form && modalResult_ != mrNone) form->SetModalResult(modalResult_);
    TButtonControl::Click();
}

// Decides whether a dialog key presses this button and, if so, presses it; true means the key is
// used up.
bool TButton::DialogKeyFor(WORD key, const TWinControl* focused) {
    // A focused button answers Enter itself, so the default button steps back while any TButton
    // has the focus. With the focus in an edit field, Enter goes to the default button.
    bool active = focused == this || (default_ && !dynamic_cast<const TButton*>(focused));
    if (((key == VK_RETURN && active) || (key == VK_ESCAPE && cancel_)) && CanFocus()) {
        Click();
        return true;
    }
    return false;
}

// ---- TCheckBox ----------------------------------------------------------------------------------

namespace {
// An owner-drawn item of a combo or list box: the control's canvas on the item's painter, prepared as the
// class library prepares it (the control's font and colour, a selected item in the highlight colours),
// for the drawing, then let go. An item painted from inside another's drawing is left out.
template <class Draw>
void PaintOwnerDrawnItem(TCanvas& canvas, QPainter& painter, const TFont& font, TColor color, TOwnerDrawState state,
                         Draw draw) {
    // This return comes before Unbind exists, so a nested call leaves the outer drawing's painter
    // in place.
    if (canvas.Painter()) return;
    canvas.SetPainter(&painter);
    // The destructor lets the painter go even if the drawing throws. A painter left behind would
    // make the check above skip every later item.
    struct Unbind {
        TCanvas& c;
        ~Unbind() { c.SetPainter(nullptr); }
    } unbind{canvas};
    // The canvas is shared by all items and a handler may have changed it while drawing the one
    // before, so font, brush and pen are set afresh each time.
    canvas.Font.Assign(&font);
    canvas.Brush.Color = color;
    canvas.Pen.Color = clBlack;
    canvas.Pen.Width = 1;
    if (state & odSelected) {
        canvas.Brush.Color = clHighlight;
        canvas.Font.SetColor(clHighlightText);
    }
    draw();
}

// A check or radio box of a colour of its own paints its whole background in it (a colour rule's box
// shows its text on the rule's background); in the button face it lets its parent show through.
void FillButtonBackground(QWidget* w, TColor color) {
    if (w) w->setAutoFillBackground(color != clBtnFace);
}
}  // namespace

void TCheckBox::ColorChanged() {
    TButtonControl::ColorChanged();
    FillButtonBackground(Widget(), Color());
}

void TRadioButton::ColorChanged() {
    TButtonControl::ColorChanged();
    FillButtonBackground(Widget(), Color());
}

TCheckBox::TCheckBox(TComponent* owner) : TButtonControl(owner, new QCheckBox) {
    SetTabStop(true);
    CheckBox()->setFocusPolicy(Qt::StrongFocus);
    SetBounds(0, 0, 97, 17);
    QObject::connect(CheckBox(), &QCheckBox::stateChanged, CheckBox(), Slot(this, [](TCheckBox* c) {
        // Set while SetState itself moves the Qt box; only a change that began in the widget goes
        // on from here.
        if (c->syncing_) return;
        Qt::CheckState s = c->CheckBox()->checkState();
        c->SetState(s == Qt::Checked ? cbChecked : s == Qt::PartiallyChecked ? cbGrayed : cbUnchecked);
    }));
}

QCheckBox* TCheckBox::CheckBox() const { return static_cast<QCheckBox*>(Widget()); }
void TCheckBox::TextChanged() { CheckBox()->setText(Q(text_)); }

void TCheckBox::SetState(TCheckBoxState s) {
    if (s == cbGrayed && !allowGrayed_) s = cbUnchecked;
    // Compared after cbGrayed has been mapped, so asking an unchecked box for cbGrayed while grey
    // isn't allowed counts as no change and runs no Click.
    bool changed = s != state_;
    state_ = s;
    syncing_ = true;
    // Done even when the state is the same, so that the Qt box can't drift from state_, for
    // instance after a refused grey.
    CheckBox()->setCheckState(s == cbChecked ? Qt::Checked : s == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
    syncing_ = false;
    // Click runs for changes made by code as well as by the user, and only once state_ and the Qt
    // box agree.
    if (changed) Click();
}

void TCheckBox::SetAllowGrayed(bool a) {
    allowGrayed_ = a;
    CheckBox()->setTristate(a);
    // A box left grey can't stay so once grey is forbidden. It becomes unchecked through SetState,
    // so Click runs for this too.
    if (!a && state_ == cbGrayed) SetState(cbUnchecked);
}

void TCheckBox::SetAlignment(TAlignment a) {
    alignment_ = a;
    // taLeftJustify puts the text to the left of the box, which Qt does by laying the button out
    // from right to left.
    CheckBox()->setLayoutDirection(a == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

// ---- TRadioButton -------------------------------------------------------------------------------

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner, new QRadioButton) {
    RadioButton()->setFocusPolicy(Qt::StrongFocus);
    RadioButton()->setAutoExclusive(false);  // the grouping is ours, by parent
    SetBounds(0, 0, 113, 17);
    QObject::connect(RadioButton(), &QRadioButton::toggled, RadioButton(), Slot(this, [](TRadioButton* r) {
        if (r->syncing_) return;
        // A click on an unchecked button arrives here with the Qt button already on, and
        // SetChecked does the rest: it records the state and turns the siblings off.
        if (r->RadioButton()->isChecked()) r->SetChecked(true);
        else if (r->checked_) {
            // A checked radio button is not turned off by clicking it again.
            r->syncing_ = true;
            r->RadioButton()->setChecked(true);
            r->syncing_ = false;
        }
    }));
}

QRadioButton* TRadioButton::RadioButton() const { return static_cast<QRadioButton*>(Widget()); }
void TRadioButton::TextChanged() { RadioButton()->setText(Q(text_)); }

void TRadioButton::SetChecked(bool c) {
    // With no change of state only the Qt button is brought in line; siblings, tab stop and Click
    // are left alone.
    if (c == checked_) {
        syncing_ = true;
        RadioButton()->setChecked(c);
        syncing_ = false;
        return;
    }
    checked_ = c;
    // The tab stop follows the check, so Tab goes to the chosen button of a group and not to each
    // one in turn.
    SetTabStop(c);
    syncing_ = true;
    RadioButton()->setChecked(c);
    syncing_ = false;
    // Turning a button off ends here. The loop below relies on it: a sibling it switches off
    // neither searches the group again nor runs Click.
    if (!c) return;
    if (Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i)
            if (auto other = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); other && other != this)
                other->SetChecked(false);
    // Last, so that a handler finds exactly this button checked among its siblings.
    Click();
}

// ---- TComboBox ----------------------------------------------------------------------------------

namespace {

// The owner-draw state of a list item; Selecting names the view states that count as selected besides
// the selection itself.
TOwnerDrawState ItemDrawState(const QStyleOptionViewItem& option, bool enabled,
                              QStyle::StateFlag Selecting = QStyle::State_None) {
    TOwnerDrawState state = 0;
    // The optional flag widens what counts as selected: the combo box passes State_MouseOver,
    // while the list box passes nothing and goes by the selection alone.
    if (option.state & (QStyle::State_Selected | Selecting)) state |= odSelected;
    if (option.state & QStyle::State_HasFocus) state |= odFocused;
    if (!enabled) state |= odDisabled;
    return state;
}

// Paints the items of an owner-drawn combo box's list through the box; other styles are Qt's.
class TComboItemDelegate : public QStyledItemDelegate {
public:
    TComboItemDelegate(TComboBox* box, QObject* parent) : QStyledItemDelegate(parent), box_(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TComboBox* b = Drawn();
        if (!b) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The item under the pointer of an open list is the one Enter would choose.
        const TOwnerDrawState state = ItemDrawState(option, b->Enabled(), QStyle::State_MouseOver);
        const QRect& r = option.rect;
        // QRect's right and bottom are the last pixels inside, TRect's the first ones outside. An
        // item at left 0 and 100 wide has right() 99 and becomes 0 to 100.
        const TRect rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        QwGuard([&] { b->PaintItem(*painter, index.row(), rect, state); });
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TComboBox* b = Drawn();
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The width stays Qt's, measured from the text; only the height is the box's own.
        if (b) size.setHeight(b->ItemHeight());
        return size;
    }

private:
    // The delegate belongs to the Qt combo and may be asked to paint while the control is being
    // freed, so the control is checked anew on every call. Null means Qt draws the item.
    TComboBox* Drawn() const {
        TComboBox* b = box_.Get();
        return b && !b->IsDestroying() && b->OwnerDrawn() ? b : nullptr;
    }
    TComponentRef<TComboBox> box_;
};

}  // namespace

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner, new QComboBox) {
    Combo()->setItemDelegate(new TComboItemDelegate(this, Combo()));
    SetTabStop(true);
    Combo()->setFocusPolicy(Qt::StrongFocus);
    // Otherwise Qt would add typed text to its list on Enter, and its rows would no longer match
    // items_.
    Combo()->setInsertPolicy(QComboBox::NoInsert);
    SetColor(clWindow);
    SetBounds(0, 0, 145, 21);
    SetStyle(csDropDown);
    items_.OnChange = TNotifyEvent(this, &TComboBox::Refill);
    QObject::connect(Combo(), &QComboBox::activated, Combo(), Slot(this, [](TComboBox* c) {
        if (c->syncing_) return;
        // A choice from the list runs Click first and then one more handler: OnSelect if it is
        // set, otherwise OnChange.
        c->Click();
        if (c->OnSelect) c->OnSelect(c);
        else if (c->OnChange) c->OnChange(c);
    }));
}

QComboBox* TComboBox::Combo() const { return static_cast<QComboBox*>(Widget()); }

void TComboBox::SetStyle(TComboBoxStyle s) {
    style_ = s;
    bool editable = s == csDropDown || s == csSimple;
    Combo()->setEditable(editable);
    if (QLineEdit* le = Combo()->lineEdit()) {
        Bridge(le);
        le->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
        QObject::connect(le, &QLineEdit::textEdited, le, Slot(this, [](TComboBox* c) {
            if (c->OnChange) c->OnChange(c);
        }));
    }
    // The line edit has a palette of its own, so the box's colour is applied again once the style
    // is set.
    ColorChanged();
}

void TComboBox::Refill(TObject*) {
    // Read before the list is cleared, because clearing also empties the edit field. An editable
    // box gets its text back at the end.
    std::string keep = GetText();
    syncing_ = true;
    Combo()->clear();
    for (int i = 0; i < items_.Count(); ++i) Combo()->addItem(Q(items_.Strings(i)));
    // Qt makes the first item added to an empty combo the current one; this undoes it, so a
    // refilled box has nothing chosen.
    Combo()->setCurrentIndex(-1);
    if (Combo()->isEditable()) Combo()->setEditText(Q(keep));
    syncing_ = false;
}

int TComboBox::ItemIndex() const { return Combo()->currentIndex(); }

void TComboBox::SetItemIndex(int index) {
    // -1 is allowed and means no item; anything else must name a row, so with 3 items the range is
    // -1 to 2.
    if (index < -1 || index >= items_.Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    syncing_ = true;
    Combo()->setCurrentIndex(index);
    // If the index was -1 already, Qt changes nothing and typed text would stay, so the field is
    // emptied explicitly.
    if (index == -1 && Combo()->isEditable()) Combo()->setEditText(QString());
    syncing_ = false;
}

void TComboBox::SetDropDownCount(int n) {
    dropDownCount_ = n;
    Combo()->setMaxVisibleItems(std::max(n, 1));
}

void TComboBox::SetItemHeight(int h) {
    if (h < 1 || h == itemHeight_) return;
    itemHeight_ = std::min(h, 32767);
    // Qt keeps the item positions it has worked out, so a new height shows only after the list is
    // laid out again.
    if (OwnerDrawn() && Combo()->view()) Combo()->view()->doItemsLayout();
}

void TComboBox::SetDropDownWidth(int w) {
    dropDownWidth_ = std::max(w, 0);
    if (Combo()->view()) Combo()->view()->setMinimumWidth(dropDownWidth_);
}

void TComboBox::PaintItem(QPainter& painter, int index, const TRect& rect, TOwnerDrawState state) {
    PaintOwnerDrawnItem(*Canvas(), painter, *Font(), Color(), state, [&] { DrawItem(index, rect, state); });
}

void TComboBox::Paint() {
    QComboBox* q = Combo();
    QStyleOptionComboBox option;
    option.initFrom(q);
    // initFrom fills in only what all widgets share. The place of the edit field also depends on
    // these two, so they are copied before it is asked for.
    option.editable = q->isEditable();
    option.frame = q->hasFrame();
    const QRect r = q->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, q);
    TOwnerDrawState state = odComboBoxEdit;
    if (!Enabled()) state |= odDisabled;
    // A closed box has no selected row, so the focus stands in for it: the item is drawn in
    // highlight colours while the box has the focus.
    if (q->hasFocus()) {
        state |= odSelected | odFocused;
        Canvas()->Brush.Color = clHighlight;
        Canvas()->Font.SetColor(clHighlightText);
    }
    DrawItem(ItemIndex(), TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, state);
}

// A handler takes over the whole drawing, background included. Without one the item is filled and
// its text set 2 pixels in.
void TComboBox::DrawItem(int Index, const TRect& Rect, TOwnerDrawState State) {
    if (OnDrawItem) {
        OnDrawItem(this, Index, Rect, State);
        return;
    }
    Canvas()->FillRect(Rect);
    // An index of -1 is normal here, as a box with nothing chosen passes it; then only the
    // background is drawn.
    if (Index >= 0 && Index < items_.Count()) Canvas()->TextOut(Rect.Left + 2, Rect.Top, items_.Strings(Index));
}

void TComboBox::SetMaxLength(int n) {
    // Kept in the box as well as in the line edit, since a list-only style has no line edit and
    // SetStyle needs the value when one is made.
    maxLength_ = std::max(n, 0);
    if (QLineEdit* le = Combo()->lineEdit()) le->setMaxLength(n > 0 ? n : 32767);
}

void TComboBox::SetSorted(bool s) {
    sorted_ = s;
    items_.SetSorted(s);
}

std::string TComboBox::GetText() const {
    if (Combo()->isEditable()) return S(Combo()->currentText());
    int i = Combo()->currentIndex();
    // The range check matters inside Refill, which calls this when items_ has changed but Qt's
    // rows haven't. With the last of 3 items current and one removed, i is 2 and Count() is 2.
    return i >= 0 && i < items_.Count() ? items_.Strings(i) : "";
}

void TComboBox::TextChanged() {
    syncing_ = true;
    if (Combo()->isEditable()) {
        Combo()->setEditText(Q(text_));
    } else {
        // A list-only box shows the item of that text, or nothing.
        int found = -1;
        // The first exact match wins, with case counted; a text that isn't in the list leaves -1
        // and an empty box.
        for (int i = 0; i < items_.Count() && found < 0; ++i)
            if (items_.Strings(i) == text_) found = i;
        Combo()->setCurrentIndex(found);
    }
    syncing_ = false;
}

void TComboBox::ColorChanged() {
    TWinControl::ColorChanged();
    SetRole(Combo(), QPalette::Base, Color());
    if (QLineEdit* le = Combo()->lineEdit()) SetRole(le, QPalette::Base, Color());
}

bool TComboBox::WantsKey(WORD key) const {
    // An open list takes Enter and Esc itself.
    return (key == VK_RETURN || key == VK_ESCAPE) && Combo()->view() && Combo()->view()->isVisible();
}

// ---- TListBox -----------------------------------------------------------------------------------

namespace {

// Paints and measures the items of an owner-drawn list through the list box; the other styles are
// left to Qt.
class TListItemDelegate : public QStyledItemDelegate {
public:
    TListItemDelegate(TListBox* list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TListBox* l = Drawn();
        if (!l) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const TOwnerDrawState state = ItemDrawState(option, l->Enabled());
        // An item spans the client width, also while a new layout for a changed width is pending.
        const QRect& r = option.rect;
        // The bottom is top plus height, one past the last pixel, as TRect expects.
        const TRect rect{r.left(), r.top(), l->List()->viewport()->width(), r.top() + r.height()};
        QwGuard([&] { l->PaintItem(*painter, index.row(), rect, state); });
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TListBox* l = Drawn();
        if (!l) return QStyledItemDelegate::sizeHint(option, index);
        // Starts from the fixed height, so there is a usable value even if the guarded call below
        // doesn't supply one.
        int height = l->ItemHeight();
        QwGuard([&] { height = l->MeasuredItemHeight(index.row()); });
        return QSize(std::max(l->List()->viewport()->width(), 1), height);
    }

private:
    TListBox* Drawn() const {
        TListBox* l = list_.Get();
        return l && !l->IsDestroying() && l->OwnerDrawn() ? l : nullptr;
    }
    TComponentRef<TListBox> list_;
};

// Item heights come from handlers; a runaway value must not make a list of endless height.
constexpr int kMaxItemHeight = 32767;

}  // namespace

TListBox::TListBox(TComponent* owner) : TWinControl(owner, new QListWidget) {
    SetTabStop(true);
    List()->setFocusPolicy(Qt::StrongFocus);
    List()->setItemDelegate(new TListItemDelegate(this, List()));
    List()->setResizeMode(QListView::Adjust);  // owner-drawn items span the client width
    SetColor(clWindow);
    SetBounds(0, 0, 121, 97);
    Bridge(List()->viewport());
    items_.OnChange = TNotifyEvent(this, &TListBox::Refill);
    QObject::connect(List(), &QListWidget::itemSelectionChanged, List(), Slot(this, [](TListBox* l) {
        // Only a selection made in the widget counts as a click; Refill, SetItemIndex and
        // SetSelected set syncing_ around theirs.
        if (!l->syncing_) l->Click();
    }));
}

QListWidget* TListBox::List() const { return static_cast<QListWidget*>(Widget()); }

void TListBox::Refill(TObject*) {
    // Clearing the list also drops its selection, and without the flag that would run Click. The
    // selection isn't restored afterwards.
    syncing_ = true;
    List()->clear();
    for (int i = 0; i < items_.Count(); ++i) List()->addItem(Q(items_.Strings(i)));
    syncing_ = false;
}

int TListBox::ItemIndex() const { return List()->currentRow(); }

void TListBox::SetItemIndex(int index) {
    if (index < -1 || index >= items_.Count())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    syncing_ = true;
    if (index < 0) {
        // Qt keeps the selected rows and the current row apart, so -1 has to clear both.
        List()->clearSelection();
        List()->setCurrentRow(-1);
    } else {
        // In a multi-select list only the current row moves and the selected rows stay as they
        // are; otherwise the row becomes the one selected.
        List()->setCurrentRow(index, multiSelect_ ? QItemSelectionModel::Current : QItemSelectionModel::ClearAndSelect);
    }
    syncing_ = false;
}

void TListBox::SetMultiSelect(bool m) {
    multiSelect_ = m;
    List()->setSelectionMode(m ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TListBox::Selected(int index) const {
    if (index < 0 || index >= items_.Count())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    // item() gives null for a row that doesn't exist, so the range check above has to come first.
    return List()->item(index)->isSelected();
}

void TListBox::SetSelected(int index, bool s) {
    if (index < 0 || index >= items_.Count())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    syncing_ = true;
    // In a single-select list the old row is released before the new one is taken. Deselecting a
    // row leaves the others alone in both modes.
    if (!multiSelect_ && s) List()->clearSelection();
    List()->item(index)->setSelected(s);
    syncing_ = false;
}

int TListBox::SelCount() const { return static_cast<int>(List()->selectedItems().size()); }

void TListBox::SetSorted(bool s) {
    sorted_ = s;
    items_.SetSorted(s);
}

void TListBox::ColorChanged() {
    TWinControl::ColorChanged();
    SetRole(List(), QPalette::Base, Color());
}

void TListBox::SetStyle(TListBoxStyle s) {
    if (s == style_) return;
    style_ = s;
    // Uniform sizes let Qt measure one item and use its height for all, which holds for the fixed
    // style but would ignore the handler's heights in the variable one.
    List()->setUniformItemSizes(s == lbOwnerDrawFixed);
    List()->doItemsLayout();
    List()->viewport()->update();
}

void TListBox::SetItemHeight(int h) {
    if (h < 1 || h == itemHeight_) return;
    itemHeight_ = std::min(h, kMaxItemHeight);
    if (OwnerDrawn()) List()->doItemsLayout();
}

// In the viewport's coordinates, so it moves with scrolling, and across the full width like the
// rectangle the delegate paints. An index outside the list gives an empty rectangle.
TRect TListBox::ItemRect(int index) const {
    if (index < 0 || index >= List()->count()) return {};
    QRect r = List()->visualItemRect(List()->item(index));
    return {r.left(), r.top(), List()->viewport()->width(), r.top() + r.height()};
}

int TListBox::ItemAtPos(const TPoint& pos, bool Existing) const {
    if (QListWidgetItem* item = List()->itemAt(QPoint(pos.X, pos.Y))) return List()->row(item);
    // For a point on no item, Existing chooses between -1 and the count. With 3 items the latter
    // gives 3, the place of an item added at the end.
    return Existing ? -1 : List()->count();
}

// An index outside the list has an empty rectangle and so repaints nothing; callers needn't check
// it.
void TListBox::InvalidateItem(int index) {
    TRect r = ItemRect(index);
    if (r.Width() > 0 && r.Height() > 0) List()->viewport()->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

int TListBox::MeasuredItemHeight(int index) {
    int height = itemHeight_;
    // The height goes in as ItemHeight and comes back as the handler leaves it, so without a
    // handler the default stands. A handler's 0 is raised to 1 by the clamp below.
    if (style_ == lbOwnerDrawVariable) MeasureItem(index, height);
    return std::clamp(height, 1, kMaxItemHeight);
}

void TListBox::PaintItem(QPainter& painter, int index, const TRect& rect, TOwnerDrawState state) {
    PaintOwnerDrawnItem(*Canvas(), painter, *Font(), Color(), state, [&] {
        DrawItem(index, rect, state);
        // Drawn after the item, so that the item's background doesn't cover it, and while the
        // canvas still has the painter.
        if (state & odFocused) Canvas()->DrawFocusRect(rect);
    });
}

void TListBox::DrawItem(int Index, const TRect& Rect, TOwnerDrawState State) {
    if (OnDrawItem) {
        OnDrawItem(this, Index, Rect, State);
        return;
    }
    Canvas()->FillRect(Rect);
    if (Index >= 0 && Index < items_.Count()) Canvas()->TextOut(Rect.Left + 2, Rect.Top, items_.Strings(Index));
}

void TListBox::MeasureItem(int Index, int& Height) {
    if (OnMeasureItem) OnMeasureItem(this, Index, Height);
}

// ---- TGroupBox ----------------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TCustomControl(owner, new QGroupBox) { SetBounds(0, 0, 185, 105); }

QGroupBox* TGroupBox::GroupBox() const { return static_cast<QGroupBox*>(Widget()); }

// Unlike in a label, the "&" is left in: a QGroupBox reads it as the mark of the accelerator
// letter itself.
void TGroupBox::TextChanged() { GroupBox()->setTitle(Q(text_)); }
