/*
 * Lets the user choose values either as a range with a begin and an end or as a list, and turns
 * the choice into a condition text for a query. The style, and under sp_UserChoice the check box,
 * decides which of two inner panels shows, and ReLayout then places the inner controls, with
 * laying_ blocking nested calls. Leaving the panel runs OrderRange, which may swap the two ends;
 * ConditionText itself reads the edits as they stand. List values pass through Resort before
 * RemoveDuplicates, which compares neighbouring rows only. The TSelectCondition functions check or
 * quote each part of the condition and throw ESelectConditionError on a part they cannot write.
 */
#include "controls/SelectPanel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>

#include "core/DecimalText.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"

namespace {

// A text that cannot be read is compared as a default TDecimalText, so there is a result for any
// input. The reset also drops whatever a failed parse may have left in the variable.
int CompareDecimals(const std::string& a, const std::string& b, bool allowPoint) {
    TDecimalText x, y;
    if (!ParseDecimalText(a, allowPoint, x)) x = TDecimalText{};
    if (!ParseDecimalText(b, allowPoint, y)) y = TDecimalText{};
    return CompareDecimalValues(x, y);
}

// Takes digits only, without sign or spaces. Nine digits at most keep the value within an int, as
// 999999999 is below 2147483647. After a failure v may hold a partial value: "12a" returns false
// with 12 in v.
bool ReadInt(const std::string& s, int& v) {
    if (s.empty() || s.size() > 9) return false;
    v = 0;
    for (char ch : s) {
        // The cast matters: isdigit is undefined for a negative char, which bytes of non-ASCII
        // text can be.
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        v = v * 10 + (ch - '0');
    }
    return true;
}

bool ValidDate(int y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    // Every fourth year is a leap year except full centuries not divisible by 400: 2000 is one,
    // 1900 is not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month was checked above, so m - 1 stays within the table; in a leap year February gets
    // 28 + 1 days.
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

int CountOf(const std::string& text, const std::string& sign) {
    // An empty sign would be found at the same position again and again, and the loop would not
    // end.
    if (sign.empty()) return 0;
    int n = 0;
    for (size_t p = text.find(sign); p != std::string::npos; p = text.find(sign, p + sign.size())) ++n;
    return n;
}

}  // namespace

// No decimal point is accepted here, so "1.5" counts as unreadable; CompareRangeDecimals accepts
// it.
int CompareRangeIntegers(const std::string& a, const std::string& b) { return CompareDecimals(a, b, false); }
int CompareRangeDecimals(const std::string& a, const std::string& b) { return CompareDecimals(a, b, true); }

// Gives the date as one number that can be compared, year first, or 0 for a text that is blank,
// incomplete or no real date. With the sign "/" and dt_YYYYMMDD, "2024/03" is completed to
// "2024/03/01" and gives 20240301.
int ReadRangeDate(const std::string& text, TDateType type, const std::string& sign, const std::string& blankMask) {
    std::string t = Trim(text);
    if (t.empty() || t == Trim(blankMask) || sign.empty()) return 0;
    // One sign means that the day was left out; the first of the month is put where the date type
    // expects the day.
    if (CountOf(t, sign) == 1) {
        switch (type) {
            case dt_YYYYMMDD:
            case dt_YYMMDD:
            case dt_YYYMMDD: t += sign + "01"; break;
            case dt_MMDDYYYY:
                // The month's two digits, then the day.
                if (t.size() < 2) return 0;
                // "03/2024" becomes "03/01/2024".
                t.insert(2, sign + "01");
                break;
            case dt_DDMMYYYY: t = "01" + sign + t; break;
            case dt_NoneCare: return 0;
        }
    }
    // Also catches a text without any sign, such as "20240301", which is not split by position.
    if (CountOf(t, sign) != 2) return 0;
    const size_t p1 = t.find(sign), p2 = t.find(sign, p1 + sign.size());
    int a = 0, b = 0, c = 0;
    // ReadInt refuses spaces, so a mask filled only in part, such as "2024/ 3/01", ends as 0.
    if (!ReadInt(t.substr(0, p1), a) || !ReadInt(t.substr(p1 + sign.size(), p2 - p1 - sign.size()), b) ||
        !ReadInt(t.substr(p2 + sign.size()), c))
        return 0;
    int y = 0, m = 0, d = 0;
    switch (type) {
        case dt_YYYYMMDD: y = a, m = b, d = c; break;
        case dt_MMDDYYYY: m = a, d = b, y = c; break;
        case dt_DDMMYYYY: d = a, m = b, y = c; break;
        // Both types add 1911 to the year part, so "113/03/01" is read as 2024-03-01.
        case dt_YYMMDD:
        case dt_YYYMMDD: y = a + 1911, m = b, d = c; break;
        case dt_NoneCare: return 0;
    }
    // Two digits each for month and day keep the numbers in calendar order; the largest, 99991231,
    // fits an int.
    return ValidDate(y, m, d) ? y * 10000 + m * 100 + d : 0;
}

// ---- condition texts ----------------------------------------------------------------------------------

std::string TSelectCondition::Literal(const std::string& value) {
    // A NUL is refused because code that reads the text as a C string would stop there. Each quote
    // in the value is doubled, so O'Neil becomes 'O''Neil' and the literal ends only at its own
    // last quote.
    if (value.find('\0') != std::string::npos) throw ESelectConditionError("A condition value holds a NUL character");
    std::string out = "'";
    for (char ch : value) {
        out += ch;
        if (ch == '\'') out += '\'';
    }
    return out + "'";
}

// The number goes into the condition without quotes, so only a text that parses as a decimal gets
// through. It is returned as typed, only trimmed: " 12.50 " gives 12.50.
std::string TSelectCondition::Number(const std::string& value) {
    TDecimalText d;
    const std::string t = Trim(value);
    if (!ParseDecimalText(t, true, d)) throw ESelectConditionError("Not a number: " + Literal(value));
    return t;
}

// Names are written without quotes, so only letters, digits, underscores and dots are accepted;
// the dot allows a table name in front. An empty name throws as well.
std::string TSelectCondition::Column(const std::string& name) {
    const bool ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.';
    });
    if (!ok) throw ESelectConditionError("Not a column name: " + Literal(name));
    return name;
}

// Dates and times are quoted like strings; only the two numeric types go in bare.
std::string TSelectCondition::Value(const std::string& value, TValueType type) {
    return type == vt_Number || type == vt_Float ? Number(value) : Literal(value);
}

// Both ends are inclusive, and an empty end leaves its side open. For QTY as a number, "5" and "9"
// give QTY >= 5 AND QTY <= 9, while "5" and "" give QTY >= 5. With both empty the result is empty,
// but the column name is still checked.
std::string TSelectCondition::Range(const std::string& field, const std::string& begin, const std::string& end,
                                    TValueType type) {
    const std::string column = Column(field);
    std::string out;
    if (!begin.empty()) out = column + " >= " + Value(begin, type);
    if (!end.empty()) out += (out.empty() ? "" : " AND ") + column + " <= " + Value(end, type);
    return out;
}

std::string TSelectCondition::Discrete(const std::string& field, const std::vector<std::string>& values,
                                       TValueType type) {
    const std::string column = Column(field);
    // No values means no condition, not a condition that matches nothing.
    if (values.empty()) return {};
    // Too many values throw; a shortened list would silently change what the query finds.
    if (values.size() > static_cast<size_t>(MaxValues))
        throw ESelectConditionError("More than " + std::to_string(MaxValues) + " values in one condition");
    std::string out = column + " IN (";
    // Values "A" and "B" of a text type for CODE give CODE IN ('A','B').
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + Value(values[i], type);
    return out + ")";
}

// ---- inner controls ----------------------------------------------------------------------------------

void TTavMaskEdit::TextChanged() {
    // The flag lets SetEditMask empty and refill the begin edit without a change being reported.
    if (!SuppressChange) TMaskEdit::TextChanged();
}

bool TTavListView::QtEvent(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The list takes the focus before the press can change its selection. If the focus stays
        // elsewhere, for instance because another control's exit handler held it, the press ends
        // here and the selection stays as it was.
        if (!Focused() && CanFocus()) SetFocus();
        if (!Focused()) return true;
    }
    return TListView::QtEvent(watched, event);
}

// ---- the panel ---------------------------------------------------------------------------------------

namespace {
// The order is that of the control array in HintsChanged: entry i is the hint of control i.
const char* const InitialHints[] = {"用户自定输入方式", "区间选择-起始信息", "区间选择-起始信息开窗",
                                     "区间选择-截止信息", "区间选择-截止信息开窗", "多选-己选择的信息",
                                     "多选-信息开窗", "多选-删除一笔信息", "多选-删除己选信息"};
}

TSelectPanel::TSelectPanel(TComponent* owner) : TGroupBox(owner) {
    RegisterSelectPanelClasses();
    // Setting bounds and captions below can lead into ReLayout, which needs the complete set of
    // inner controls; the flag holds it off until the end of the constructor.
    laying_ = true;
    checkBox_ = new TTavCheckBox(this);
    checkBox_->SetName("TypeCheck");
    checkBox_->SetParent(this);
    checkBox_->SetBounds(16, 17, 80, 17);
    // Set before OnClick is linked, so the initial check does not run CheckBoxClick.
    checkBox_->SetChecked(true);
    checkBox_->OnClick = TNotifyEvent(this, &TSelectPanel::CheckBoxClick);

    auto panel = [&](const char* name) {
        auto* p = new TPanel(this);
        p->SetName(name);
        p->SetParent(this);
        p->SetBevelOuter(bvNone);
        p->SetCaption(" ");
        return p;
    };
    // The type of b is left open so that the lambda hands back a TF2Button or a TGSpeedButton as
    // it was given. The panel owns the buttons, while their parent is one of the two inner panels.
    auto button = [&](auto* b, const char* name, TWinControl* parent) {
        b->SetName(name);
        b->SetParent(parent);
        b->SetFlat(true);
        b->SetBounds(0, 0, 23, 23);
        return b;
    };
    rangePanel_ = panel("RangePanel");
    beginLabel_ = new TLabel(this);
    beginLabel_->SetName("BeginLabel");
    beginLabel_->SetParent(rangePanel_);
    beginLabel_->SetAutoSize(true);
    beginEdit_ = new TTavMaskEdit(this);
    beginEdit_->SetName("BeginEdit");
    beginEdit_->SetParent(rangePanel_);
    beginEdit_->SetBounds(0, 0, 100, 24);
    beginButton_ = button(new TF2Button(this), "BeginButton", rangePanel_);
    endLabel_ = new TLabel(this);
    endLabel_->SetName("EndLabel");
    endLabel_->SetParent(rangePanel_);
    endLabel_->SetAutoSize(true);
    endEdit_ = new TTavMaskEdit(this);
    endEdit_->SetName("EndEdit");
    endEdit_->SetParent(rangePanel_);
    endEdit_->SetBounds(0, 0, 100, beginEdit_->Height());
    endButton_ = button(new TF2Button(this), "EndButton", rangePanel_);

    listPanel_ = panel("ListPanel");
    listButton_ = button(new TF2Button(this), "ListButton", listPanel_);
    listButton_->SetAutoAlign(false);
    deleteButton_ = button(new TGSpeedButton(this), "DeleteButton", listPanel_);
    deleteButton_->SetGlyphIndex(47);
    clearButton_ = button(new TGSpeedButton(this), "ClearButton", listPanel_);
    clearButton_->SetGlyphIndex(4);
    clearButton_->SetNumGlyphs(2);
    listView_ = new TTavListView(this);
    listView_->SetName("ListView");
    listView_->SetParent(listPanel_);
    listView_->SetViewStyle(vsReport);
    listView_->SetReadOnly(true);
    listView_->AddColumn()->SetCaption("Data");
    listView_->Tree()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView_->Tree()->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->Tree()->setHeaderHidden(true);
    // The tree is the context object, so Qt drops the connection, and with it the captured panel
    // pointer, when the tree is destroyed.
    QObject::connect(listView_->Tree()->header(), &QHeaderView::sectionClicked, listView_->Tree(),
                     [this](int section) { QwGuard([&] { ColumnClick(section); }); });
    QObject::connect(listView_->Tree(), &QTreeWidget::currentItemChanged, listView_->Tree(),
                     [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                         QwGuard([&] {
                             // There is no current item once the list has been emptied; it gives
                             // -1, and the event is not raised.
                             const int index = current ? listView_->Tree()->indexOfTopLevelItem(current) : -1;
                             if (OnItemSelect && index >= 0 && index < listView_->ItemCount())
                                 OnItemSelect(this, listView_->Item(index), index, current->isSelected());
                         });
                     });

    // No F2Control is set on these buttons here, so their own Click goes no further than the click
    // event, and LookupClick finds the target and sends the message.
    for (TF2Button* b : {beginButton_, endButton_, listButton_}) {
        b->SetGlyphIndex(glyphIndex_);
        b->OnClick = TNotifyEvent(this, &TSelectPanel::LookupClick);
    }
    deleteButton_->OnClick = TNotifyEvent(this, &TSelectPanel::DeleteClick);
    clearButton_->OnClick = TNotifyEvent(this, &TSelectPanel::ClearClick);
    for (TWinControl* w : std::initializer_list<TWinControl*>{beginEdit_, endEdit_, listView_}) {
        w->OnClick = TNotifyEvent(this, &TSelectPanel::InnerClick);
        w->OnDblClick = TNotifyEvent(this, &TSelectPanel::InnerDblClick);
        w->OnKeyDown = TKeyEvent(this, &TSelectPanel::InnerKeyDown);
        w->OnKeyUp = TKeyEvent(this, &TSelectPanel::InnerKeyUp);
        w->OnKeyPress = TKeyPressEvent(this, &TSelectPanel::InnerKeyPress);
    }

    hintWord_ = "区间选择";
    checkBox_->SetCaption(hintWord_);
    beginWords_.SetText("起\n起");
    finalWords_.SetText("止\n止");
    // Filled before the links are made: the hints reach the controls with the first change.
    for (const char* h : InitialHints) childHints_.Add(h);
    childHints_.OnChange = TNotifyEvent(this, &TSelectPanel::HintsChanged);
    beginWords_.OnChange = TNotifyEvent(this, &TSelectPanel::WordsChanged);
    finalWords_.OnChange = TNotifyEvent(this, &TSelectPanel::WordsChanged);

    // The inherited SetBounds gives the starting size; visibility and the first layout follow once
    // laying_ is off.
    TGroupBox::SetBounds(Left(), Top(), 353, 45);
    laying_ = false;
    ApplyVisibility();
    ReLayout();
}

// Unlinked first, so a change to the lists during teardown does not call back into a panel that is
// half gone.
TSelectPanel::~TSelectPanel() {
    childHints_.OnChange = {};
    beginWords_.OnChange = {};
    finalWords_.OnChange = {};
}

// Many events are raised only when this is true, so loading a form or working in the designer does
// not run their handlers.
bool TSelectPanel::Running() const {
    if (IsLoading() || (ComponentState() & csDesigning)) return false;
    return true;
}

int TSelectPanel::TextHeight(const TFont* font, const std::string& text) {
    // Qt returns an empty rectangle for an empty text; measuring a space instead still yields the
    // height of a line.
    return QFontMetrics(ToQFont(*font)).boundingRect(QString::fromStdString(text.empty() ? " " : text)).height();
}

int TSelectPanel::TextWidth(const TFont* font, const std::string& text) {
    return QFontMetrics(ToQFont(*font)).horizontalAdvance(QString::fromStdString(text));
}

void TSelectPanel::ApplyVisibility() {
    checkBox_->SetVisible(style_ == sp_UserChoice);
    // Under sp_UserChoice a checked box means range and an unchecked one means list. Exactly one
    // of the two panels is set visible.
    const bool range = style_ == sp_Range || (style_ == sp_UserChoice && checkBox_->Checked());
    rangePanel_->SetVisible(range);
    listPanel_->SetVisible(!range);
}

void TSelectPanel::SetStyle(TSelectStyle Value) {
    TSelectStyle next = Value;
    if (Running() && OnStyleChanging) {
        bool accept = true;
        OnStyleChanging(this, style_, next, accept);
        // A refused change leaves the style, the size and the layout untouched.
        if (!accept) return;
    }
    const TSelectStyle old = style_;
    style_ = next;
    ApplyVisibility();
    const bool parentLoading = Parent() && Parent()->IsLoading();
    // The panel keeps one size for sp_Range and one for the other styles, and crossing between
    // them swaps the current size with the stored one. A panel of 353 x 45 with 353 x 120 stored
    // becomes 353 x 120 and stores 353 x 45. While loading there is no swap, so the size being
    // loaded is not exchanged.
    if (old != next && (old == sp_Range || next == sp_Range) && !useVertical_ && !IsLoading() && !parentLoading) {
        const int w = Width(), h = Height();
        TGroupBox::SetBounds(Left(), Top(), otherWidth_, otherHeight_);
        otherWidth_ = w;
        otherHeight_ = h;
    }
    ReLayout();
    // Raised after the new layout is in place, and also when the style set is the one already in
    // use.
    if (Running() && OnStyleChange) OnStyleChange(this, old, next);
}

void TSelectPanel::SetUserChoice(bool Value) {
    userChoice_ = Value;
    // CheckBoxClick calls back with the state the box already has, so this comparison keeps the
    // two from calling each other without end.
    if (checkBox_->Checked() != Value) checkBox_->SetChecked(Value);
    if (style_ == sp_UserChoice) {
        ApplyVisibility();
        ReLayout();
        if (Running() && OnTypeClick) OnTypeClick(this);
    }
}

void TSelectPanel::CheckBoxClick(TObject*) {
    // The box counts only under sp_UserChoice; in the other styles it is hidden and its clicks
    // change nothing.
    if (style_ != sp_UserChoice) return;
    SetUserChoice(checkBox_->Checked());
}

void TSelectPanel::SetUseVertical(bool Value) {
    useVertical_ = Value;
    ReLayout();
}

void TSelectPanel::SetEditMask(const std::string& Value) {
    editMask_ = Value;
    beginEdit_->SuppressChange = true;
    const std::string former = beginEdit_->Text();
    // Emptying the edit under the new mask and reading its text back shows what an untouched mask
    // looks like. OrderRange and ConditionText compare with this text to tell an empty field from
    // a filled one. The former text is put back afterwards.
    beginEdit_->SetText("");
    beginEdit_->SetEditMask(Value);
    endEdit_->SetEditMask(Value);
    blankMaskText_ = beginEdit_->IsMasked() ? beginEdit_->Text() : std::string();
    beginEdit_->SetText(former);
    beginEdit_->SuppressChange = false;
}

// The buttons' room goes to the edits or is taken from them again, so a new layout is needed.
void TSelectPanel::SetCanOpenWin(bool Value) {
    canOpenWin_ = Value;
    for (TF2Button* b : {beginButton_, endButton_, listButton_}) b->SetVisible(Value);
    ReLayout();
}

void TSelectPanel::SetGlyphIndex(int Value) {
    // The begin button tries the number first. A failure shows either as a different number
    // reported back or as an empty picture for a number other than 0.
    beginButton_->SetGlyphIndex(Value);
    if (beginButton_->GlyphIndex() != Value || (Value != 0 && beginButton_->Glyph()->Empty())) {
        // The picture could not be loaded: none on all three, the former number kept.
        for (TF2Button* b : {beginButton_, endButton_, listButton_}) b->SetGlyphIndex(0);
        return;
    }
    glyphIndex_ = Value;
    endButton_->SetGlyphIndex(Value);
    listButton_->SetGlyphIndex(Value);
}

void TSelectPanel::SetHintWord(const std::string& Value) {
    hintWord_ = Value;
    checkBox_->SetCaption(Value);
    ReLayout();
}

// No layout call is needed here: assigning changes the list, and its OnChange leads to
// WordsChanged.
void TSelectPanel::SetBeginWords(const TStrings* Value) { beginWords_.Assign(Value); }
void TSelectPanel::SetFinalWords(const TStrings* Value) { finalWords_.Assign(Value); }

void TSelectPanel::WordsChanged(TObject* Sender) {
    // Waits until the words for both directions are there; a shorter list is used at the next
    // layout. The cast relies on this handler being linked to TStringList objects only.
    if (static_cast<TStringList*>(Sender)->Count() >= 2) ReLayout();
}

void TSelectPanel::HintsChanged(TObject*) {
    TControl* controls[] = {checkBox_, beginEdit_, beginButton_, endEdit_, endButton_,
                            listView_, listButton_, deleteButton_, clearButton_};
    // Lines beyond the ninth are ignored, and a control without a line keeps its former hint.
    for (int i = 0; i < childHints_.Count() && i < 9; ++i) controls[i]->SetHint(childHints_.Strings(i));
}

void TSelectPanel::SetCheckDuplicate(TCheckDuplicate Value) {
    checkDuplicate_ = Value;
    // Equal captions are looked for among neighbours only, so switching the check on also switches
    // sorting on. A hidden list is not checked here but at the next AddValue.
    if (Value != cd_None) {
        SetSortListBox(true);
        if (listPanel_->Visible()) RemoveDuplicates();
    }
}

void TSelectPanel::SetSortListBox(bool Value) {
    sortListBox_ = Value;
    // Switching sorting off leaves the rows in their present order.
    if (Value) Resort();
}

bool TSelectPanel::ShowColumnHeader() const { return !listView_->Tree()->isHeaderHidden(); }
void TSelectPanel::SetShowColumnHeader(bool Value) { listView_->Tree()->setHeaderHidden(!Value); }

void TSelectPanel::SetHideSelection(bool Value) {
    hideSelection_ = Value;
    // Qt keeps the selection visible unless told otherwise; an unfocused view then paints it plain.
    listView_->Tree()->setProperty("hideSelection", Value);
}

std::string TSelectPanel::ColumnCaptions() const {
    std::string out;
    for (int i = 0; i < listView_->ColumnCount(); ++i) out += (i ? "\n" : "") + listView_->Column(i)->Caption();
    return out;
}

// One line for each column. Missing columns are added and surplus ones stay as they are: with the
// single column "Data", the text "Code\nName" renames it to Code and adds Name.
void TSelectPanel::SetColumnCaptions(const std::string& Value) {
    TStringList lines;
    lines.SetText(Value);
    for (int i = 0; i < lines.Count(); ++i) {
        TListColumn* column = i < listView_->ColumnCount() ? listView_->Column(i) : nullptr;
        if (!column) {
            column = listView_->AddColumn();
            column->SetWidth(ColumnHeaderWidth);
        }
        column->SetCaption(lines.Strings(i));
    }
}

void TSelectPanel::ColumnClick(int column) {
    // A second click on the same header turns the direction round; another header starts
    // ascending. This sorts even when SortListBox is off.
    if (column == sortColumn_) {
        sortAscending_ = !sortAscending_;
    } else {
        sortColumn_ = column;
        sortAscending_ = true;
    }
    Resort();
}

TListItem* TSelectPanel::AddValue(const std::string& caption) {
    TListItem* item = listView_->AddItem();
    item->SetCaption(caption);
    if (sortListBox_) Resort();
    if (checkDuplicate_ != cd_None) RemoveDuplicates();
    if (OnItemChange) OnItemChange(this);
    return item;
}

std::vector<std::string> TSelectPanel::Values() const {
    std::vector<std::string> out;
    for (int i = 0; i < listView_->ItemCount(); ++i) out.push_back(listView_->Item(i)->Caption());
    return out;
}

void TSelectPanel::Resort() {
    // The view has no custom order of its own: the rows are rebuilt in the wanted order.
    struct Row {
        std::string caption;
        std::vector<std::string> subs;
    };
    // Only the caption and the sub-items are carried over to the rebuilt rows.
    std::vector<Row> rows;
    for (int i = 0; i < listView_->ItemCount(); ++i) {
        TListItem* item = listView_->Item(i);
        Row r{item->Caption(), {}};
        for (int k = 0; k < item->SubItems()->Count(); ++k) r.subs.push_back(item->SubItems()->Strings(k));
        rows.push_back(std::move(r));
    }
    const int col = sortColumn_;
    // Column 0 is the caption and column k is sub-item k - 1. A row that lacks the sub-item sorts
    // as if it were empty.
    auto key = [col](const Row& r) {
        if (col == 0) return UpperCase(r.caption);
        return col - 1 < static_cast<int>(r.subs.size()) ? UpperCase(r.subs[col - 1]) : std::string();
    };
    // Case is ignored, and equal keys are decided by the caption and then by the first sub-item.
    // The descending order swaps the arguments instead of negating the result, because a
    // comparison that is true for equal rows would break the sort.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        auto tie = [&](const Row& r) {
            return std::make_tuple(key(r), UpperCase(r.caption), r.subs.empty() ? std::string() : UpperCase(r.subs[0]));
        };
        return sortAscending_ ? tie(a) < tie(b) : tie(b) < tie(a);
    });
    listView_->BeginUpdate();
    listView_->ClearItems();
    for (const Row& r : rows) {
        TListItem* item = listView_->AddItem();
        item->SetCaption(r.caption);
        for (const std::string& s : r.subs) item->SubItems()->Add(s);
    }
    listView_->EndUpdate();
}

void TSelectPanel::RemoveDuplicates() {
    auto same = [&](const std::string& a, const std::string& b) {
        return checkDuplicate_ == cd_CheckCase ? a == b : UpperCase(a) == UpperCase(b);
    };
    // Runs from the end so that a deletion does not shift rows still to be compared. The upper row
    // of an equal pair stays: from A, A, A the third goes, then the second.
    for (int i = listView_->ItemCount() - 1; i > 0; --i) {
        if (same(listView_->Item(i)->Caption(), listView_->Item(i - 1)->Caption()))
            listView_->DeleteItem(listView_->Item(i));
    }
}

void TSelectPanel::LookupClick(TObject* Sender) {
    if (!Running()) return;
    // A sender that is neither the list button nor the begin button is taken as the end button.
    TWinControl* target = Sender == listButton_ ? static_cast<TWinControl*>(listView_)
                          : Sender == beginButton_ ? static_cast<TWinControl*>(beginEdit_)
                                                   : static_cast<TWinControl*>(endEdit_);
    // The form's handlers may free the panel; the typed message sees a freed control as gone.
    TComponentRef<TSelectPanel> self(this);
    TComponentRef<TWinControl> control(target);
    if (control->CanFocus()) control->SetFocus();
    if (!self || !control) return;
    SendLookupMessage(control.Get(), UM_F2KEY);
    // The message has been handled when SendLookupMessage returns, so this event follows the
    // form's lookup, and only if panel and control both outlived it.
    if (self && control && OnOpenWinClick) OnOpenWinClick(this, control.Get());
}

void TSelectPanel::DeleteClick(TObject* Sender) {
    if (Running() && OnDeleteClick) {
        bool accept = true;
        // The handler can veto the deletion by clearing accept, and it is asked even when no row
        // is selected.
        OnDeleteClick(Sender, accept);
        if (!accept) return;
    }
    // One row goes per click, although the view allows several to be selected. Without a selection
    // neither item event is raised.
    if (TListItem* item = listView_->Selected()) {
        if (OnItemChanging) OnItemChanging(this);
        listView_->DeleteItem(item);
        if (OnItemChange) OnItemChange(this);
    }
}

void TSelectPanel::ClearClick(TObject*) {
    listView_->ClearItems();
    if (listView_->CanFocus()) listView_->SetFocus();
    // Clearing reports through OnClearClick alone; OnItemChange is not raised.
    if (Running() && OnClearClick) OnClearClick(this);
}

void TSelectPanel::InnerClick(TObject* Sender) {
    // The inner control stays the Sender, so one handler on the panel can tell the edits and the
    // list apart. The key and double-click handlers below pass it on in the same way.
    if (OnClick) OnClick(Sender);
}
void TSelectPanel::InnerDblClick(TObject* Sender) {
    if (OnDblClick) OnDblClick(Sender);
}
void TSelectPanel::InnerKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(Sender, Key, Shift);
}
void TSelectPanel::InnerKeyUp(TObject* Sender, WORD& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(Sender, Key, Shift);
}
void TSelectPanel::InnerKeyPress(TObject* Sender, TKeyChar& Key) {
    if (OnKeyPress) OnKeyPress(Sender, Key);
}

void TSelectPanel::OrderRange() {
    std::string b = beginEdit_->Text(), e = endEdit_->Text(), blank = blankMaskText_;
    // With a mask that starts with "!" the texts are compared with their spaces; otherwise they
    // are trimmed, and so is the blank text they are compared with.
    if (editMask_.empty() || editMask_[0] != '!') {
        b = Trim(b);
        e = Trim(e);
        blank = Trim(blank);
        // A masked edit keeps its literals in place; only a plain edit takes the trimmed text back.
        if (!beginEdit_->IsMasked()) {
            beginEdit_->SetText(b);
            endEdit_->SetText(e);
        }
    }
    // A range open at one end has no order to correct.
    if (b.empty() || e.empty()) return;
    // True when both texts are real values, neither an untouched mask nor, with useDiscard_ on,
    // the discard text.
    auto plain = [&] {
        if (b == blank || e == blank) return false;
        if (useDiscard_ && (Trim(b) == discard_ || Trim(e) == discard_)) return false;
        return true;
    };
    bool swap = false;
    switch (valueType_) {
        // Compared by value: begin "10" and end "9" are swapped, although as text "10" comes
        // before "9".
        case vt_Number: swap = CompareRangeIntegers(e, b) < 0; break;
        case vt_String:
        case vt_Time: swap = plain() && b > e; break;
        case vt_Date:
            // Dates are reordered only when autoChangeDateSite_ is on. In MM/DD/YYYY, begin
            // 03/05/2024 and end 12/01/2023 give 20240305 > 20231201 and are swapped, while a
            // plain text comparison would leave them. With dt_NoneCare the texts themselves are
            // compared.
            if (autoChangeDateSite_ && plain()) {
                swap = dateType_ == dt_NoneCare
                           ? b > e
                           : ReadRangeDate(b, dateType_, dateSign_, blankMaskText_) >
                                 ReadRangeDate(e, dateType_, dateSign_, blankMaskText_);
            }
            break;
        case vt_Float: swap = CompareRangeDecimals(b, e) > 0; break;
        case vt_OtherMask: break;
    }
    if (swap) {
        // The edits exchange their full texts rather than the trimmed copies, so masked texts keep
        // their literals and spaces.
        const std::string first = beginEdit_->Text();
        beginEdit_->SetText(endEdit_->Text());
        endEdit_->SetText(first);
    }
}

void TSelectPanel::DoExit() {
    // Runs before the inherited exit, so that code run from there finds the range already in
    // order.
    OrderRange();
    TGroupBox::DoExit();
}

std::string TSelectPanel::ConditionText(const std::string& field) const {
    // The same choice as in ApplyVisibility, made from userChoice_ instead of the check box;
    // SetUserChoice keeps the two in step.
    const bool range = style_ == sp_Range || (style_ == sp_UserChoice && userChoice_);
    if (range) {
        auto value = [&](TTavMaskEdit* edit) {
            const std::string t = Trim(edit->Text());
            // An untouched mask or, with useDiscard_ on, the discard text counts as no value and
            // leaves its side of the range open.
            return t == Trim(blankMaskText_) || (useDiscard_ && t == discard_) ? std::string() : t;
        };
        return TSelectCondition::Range(field, value(beginEdit_), value(endEdit_), valueType_);
    }
    return TSelectCondition::Discrete(field, Values(), valueType_);
}

void TSelectPanel::SetFocus() {
    // In list form the focus goes straight to the list.
    if (!rangePanel_->Visible() && listView_->CanFocus()) {
        listView_->SetFocus();
        return;
    }
    TGroupBox::SetFocus();
}

void TSelectPanel::SetEnabled(bool enabled) {
    TGroupBox::SetEnabled(enabled);
    // Walks down through the inner panels as well, with a stack in place of recursion. Every
    // nested control takes the given state, so one that was disabled on its own is enabled again
    // with the panel.
    std::vector<TWinControl*> pending{this};
    while (!pending.empty()) {
        TWinControl* w = pending.back();
        pending.pop_back();
        for (int i = 0; i < w->ControlCount(); ++i) {
            TControl* c = w->Controls(i);
            c->SetEnabled(enabled);
            if (auto* inner = dynamic_cast<TWinControl*>(c)) pending.push_back(inner);
        }
    }
}

void TSelectPanel::SetBounds(int left, int top, int width, int height) {
    TGroupBox::SetBounds(left, top, width, height);
    ReLayout();
}

void TSelectPanel::Resize() { ReLayout(); }

void TSelectPanel::FontChanged() {
    TGroupBox::FontChanged();
    ReLayout();
}

void TSelectPanel::TextChanged() {
    // The caption's height decides where the inner panels start, so a new text needs a new layout.
    TGroupBox::TextChanged();
    ReLayout();
}

void TSelectPanel::Loaded() {
    TGroupBox::Loaded();
    // Applied again with the loaded values in place, whatever order the properties came in.
    ApplyVisibility();
    ReLayout();
}

void TSelectPanel::ReLayout() {
    // Placing the inner controls can lead back here; the flag ends such a nested call. Without the
    // list view the inner controls are not complete and there is nothing to place.
    if (laying_ || !listView_) return;
    laying_ = true;
    const int captionH = TextHeight(Font(), Caption());
    // With a client area of 353 x 45 and a text height of 16, an inner panel outside sp_UserChoice
    // stands at top 19 and measures 347 x 22. The limits at 0 keep a very small panel from
    // producing negative sizes.
    const int w = std::max(0, ClientWidth() - 4 - 2), h0 = captionH + 3;
    if (style_ == sp_UserChoice) {
        const std::string cap = checkBox_->Caption();
        checkBox_->SetBounds(16, captionH + 1, TextWidth(Font(), cap) + 24, TextHeight(Font(), cap) + 2);
        const int top = checkBox_->Top() + TextHeight(Font(), cap) + 2;
        const int h = std::max(0, ClientHeight() - top - 2 - 2);
        // Both panels get the same place and are both laid out, as the check box can switch
        // between them. The range is always vertical here, whatever useVertical_ says.
        rangePanel_->SetBounds(2, top, w, h);
        listPanel_->SetBounds(2, top, w, h);
        LayoutRange(true);
        LayoutList();
    } else {
        const int h = std::max(0, ClientHeight() - h0 - 2 - 2);
        rangePanel_->SetBounds(2, h0, w, h);
        listPanel_->SetBounds(2, h0, w, h);
        if (style_ == sp_Range) LayoutRange(useVertical_);
        else LayoutList();
    }
    laying_ = false;
}

void TSelectPanel::LayoutRange(bool vertical) {
    // Falls back to the first line when the wanted one is missing, and to an empty word for an
    // empty list.
    auto word = [](TStringList& list, int line) {
        if (list.Count() == 0) return std::string();
        return list.Strings(list.Count() > line ? line : 0);
    };
    const int line = vertical ? 1 : 0;
    // The words go in first because the labels size themselves and their widths are used below.
    beginLabel_->SetCaption(word(beginWords_, line));
    endLabel_->SetCaption(word(finalWords_, line));
    const int eh = beginEdit_->Height(), bw = beginButton_->Width();
    const int pw = rangePanel_->Width(), ph = rangePanel_->Height();
    if (!vertical) {
        const int top = (ph - eh) / 2;
        beginLabel_->SetBounds(2, top, beginLabel_->Width(), beginLabel_->Height());
        // The edits share what labels, buttons and gaps leave. For a width of 347, labels of 14
        // and buttons of 23, r is 313, less 50 for the buttons 263, so each edit gets 263 / 2 - 1
        // = 130. The end button then runs from 322 to 345.
        int r = pw - (beginLabel_->Left() + beginLabel_->Width()) - endLabel_->Width() - 4;
        if (canOpenWin_) r -= bw + endButton_->Width() + 4;
        const int ew = std::max(0, r / 2 - 1);
        beginEdit_->SetBounds(beginLabel_->Left() + beginLabel_->Width() + 1, top, ew, eh);
        int x = beginEdit_->Left() + ew;
        if (canOpenWin_) {
            beginButton_->SetBounds(x + 2, top, bw, beginButton_->Height());
            x = beginButton_->Left() + bw + 2;
        } else {
            x += 4;
        }
        endLabel_->SetBounds(x, top, endLabel_->Width(), endLabel_->Height());
        endEdit_->SetBounds(x + endLabel_->Width() + 2, top, ew, eh);
        endButton_->SetBounds(endEdit_->Left() + ew + 2, top, endButton_->Width(), endButton_->Height());
    } else {
        // The free height is split into three equal gaps. With a height of 120 and edits of 24, g
        // is 24 and the second row starts at 72.
        const int g = (ph - 2 * eh) / 3;
        beginLabel_->SetBounds(2, g, beginLabel_->Width(), beginLabel_->Height());
        // Both edits start at this x, so the begin label's width alone sets the column.
        const int x = beginLabel_->Left() + beginLabel_->Width() + 2;
        const int ew = std::max(0, pw - x - (canOpenWin_ ? bw + 4 : 2));
        beginEdit_->SetBounds(x, g, ew, eh);
        beginButton_->SetBounds(x + ew + 1, g, bw, beginButton_->Height());
        const int top2 = g + eh + g;
        endLabel_->SetBounds(beginLabel_->Left(), top2, endLabel_->Width(), endLabel_->Height());
        endEdit_->SetBounds(x, top2, ew, eh);
        endButton_->SetBounds(beginButton_->Left(), top2, endButton_->Width(), endButton_->Height());
    }
}

void TSelectPanel::LayoutList() {
    const int bw = listButton_->Width();
    // The list takes what the button column leaves: a width of 347 and buttons of 23 give a list
    // of 321 and buttons at 323. The list button's row stays reserved even when that button is
    // hidden.
    const int vw = std::max(0, listPanel_->Width() - bw - 3);
    listView_->SetBounds(0, 0, vw, listPanel_->Height());
    listButton_->SetBounds(vw + 2, 0, bw, listButton_->Height());
    deleteButton_->SetBounds(vw + 2, listButton_->Height(), deleteButton_->Width(), deleteButton_->Height());
    clearButton_->SetBounds(vw + 2, deleteButton_->Top() + deleteButton_->Height(), clearButton_->Width(),
                            clearButton_->Height());
}

void TSelectPanel::ConvertTexts(const TCodeConverter& converter, TCodePageMode mode, bool) {
    // Only the GB to Big5 display turns the panel's own texts.
    if (mode != cpmGBToBig5) return;
    auto text = [&](const std::string& t) { return converter.ConvertVariant(mode, OleVariant(t)).AsString(); };
    for (int i = 0; i < childHints_.Count(); ++i) childHints_.SetStrings(i, text(childHints_.Strings(i)));
    // Converted lines are gathered in a list of their own and assigned in one go, so the panel's
    // words are not changed line by line.
    auto words = [&](TStringList& list) {
        TStringList converted;
        for (int i = 0; i < list.Count(); ++i) converted.Add(text(list.Strings(i)));
        return converted;
    };
    TStringList b = words(beginWords_), f = words(finalWords_);
    SetBeginWords(&b);
    SetFinalWords(&f);
    SetHintWord(text(hintWord_));
    for (int i = 0; i < listView_->ColumnCount(); ++i) listView_->Column(i)->SetCaption(text(listView_->Column(i)->Caption()));
    // Rows are converted where they stand and not sorted again, so their order remains that of the
    // former texts.
    for (int i = 0; i < listView_->ItemCount(); ++i) {
        TListItem* item = listView_->Item(i);
        item->SetCaption(text(item->Caption()));
        for (int k = 0; k < item->SubItems()->Count(); ++k)
            item->SubItems()->SetStrings(k, text(item->SubItems()->Strings(k)));
    }
}

std::vector<TControl*> TSelectPanel::GlyphButtons() const { return {listButton_, deleteButton_, clearButton_}; }

// ---- registration -----------------------------------------------------------------------------------

void RegisterSelectPanelClasses() {}

QW_REGISTER_CLASS(TSelectPanel, TGroupBox) {
    using P = TSelectPanel;
    c.Property("Style", &P::Style, &P::SetStyle);
    c.Property("UserChoice", &P::UserChoice, &P::SetUserChoice);
    c.Property("UseVertical", &P::UseVertical, &P::SetUseVertical);
    c.Property("ValueType", &P::ValueType, &P::SetValueType);
    c.Property("DateType", &P::DateType, &P::SetDateType);
    c.Property("DateSign", [](const P& x) { return x.DateSign(); }, [](P& x, std::string v) { x.SetDateSign(v); });
    c.Property("AutoChangeDateSite", &P::AutoChangeDateSite, &P::SetAutoChangeDateSite);
    c.Property("Discard", [](const P& x) { return x.Discard(); }, [](P& x, std::string v) { x.SetDiscard(v); });
    c.Property("UseDiscard", &P::UseDiscard, &P::SetUseDiscard);
    c.Property("EditMask", [](const P& x) { return x.EditMask(); }, [](P& x, std::string v) { x.SetEditMask(v); });
    c.Property("CanOpenWin", &P::CanOpenWin, &P::SetCanOpenWin);
    c.Property("GlyphIndex", &P::GlyphIndex, &P::SetGlyphIndex);
    c.Property("HintWord", [](const P& x) { return x.HintWord(); }, [](P& x, std::string v) { x.SetHintWord(v); });
    // The list getters are called on a const panel, hence the casts here and below; writing goes
    // through the setters, which copy the lines or pass the list on.
    c.Property("BeginWords", [](const P& x) { return const_cast<P&>(x).BeginWords(); }, [](P& x, TStrings* v) { x.SetBeginWords(v); });
    c.Property("FinalWords", [](const P& x) { return const_cast<P&>(x).FinalWords(); }, [](P& x, TStrings* v) { x.SetFinalWords(v); });
    c.Property("ChildHints", [](const P& x) { return const_cast<P&>(x).ChildHints(); }, [](P& x, TStrings* v) { x.SetChildHints(v); });
    c.Property("OtherWidth", &P::OtherWidth, &P::SetOtherWidth);
    c.Property("OtherHeight", &P::OtherHeight, &P::SetOtherHeight);
    c.Property("CheckDuplicate", &P::CheckDuplicate, &P::SetCheckDuplicate);
    c.Property("SortListBox", &P::SortListBox, &P::SetSortListBox);
    c.Property("ColumnCaptions", [](const P& x) { return x.ColumnCaptions(); }, [](P& x, std::string v) { x.SetColumnCaptions(v); });
    c.Property("ShowColumnHeader", &P::ShowColumnHeader, &P::SetShowColumnHeader);
    c.Property("HideSelection", &P::HideSelection, &P::SetHideSelection);
    c.Property("ColumnsAutoSize", &P::ColumnsAutoSize, &P::SetColumnsAutoSize);
    c.Event("OnOpenWinClick", &P::OnOpenWinClick);
    c.Event("OnClearClick", &P::OnClearClick);
    c.Event("OnDeleteClick", &P::OnDeleteClick);
    c.Event("OnTypeClick", &P::OnTypeClick);
    c.Event("OnStyleChanging", &P::OnStyleChanging);
    c.Event("OnStyleChange", &P::OnStyleChange);
    c.Event("OnItemSelect", &P::OnItemSelect);
    c.Event("OnItemChange", &P::OnItemChange);
    c.Event("OnItemChanging", &P::OnItemChanging);
}
