// The query-by-example dialog: the condition grid and its texts, the advanced and body pages with their
// pickers and the sort list, the row limit, and the WHERE and ORDER BY handed to the screen.
#include "dialogs/QBEForm.h"

#include <atomic>
#include <cmath>

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>

#include "controls/Aligrid.h"
#include "controls/BitCheckBox.h"
#include "controls/ChkList.h"
#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/QwkEdit.h"
#include "core/BuildVariant.h"
#include "datamodules/RadicalCD.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"
#include "platform/db/DBClient.h"
#include "platform/db/wwClientDataSet.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/wwdbcomb.h"
#include "screens/SingleCF.h"

// ---- condition texts --------------------------------------------------------------------------------------

const std::array<TQBEOperatorLine, 10> kQBEOperators = {{
    {"等于", TQBEOperator::Equal, "="},
    {"大于或等于", TQBEOperator::GreaterEqual, ">="},
    {"小于或等于", TQBEOperator::LessEqual, "<="},
    {"大于", TQBEOperator::Greater, ">"},
    {"小于", TQBEOperator::Less, "<"},
    {"不等于", TQBEOperator::NotEqual, "<>"},
    {"起始于", TQBEOperator::StartsWith, "LLIKE"},
    {"终止于", TQBEOperator::EndsWith, "RLIKE"},
    {"包含", TQBEOperator::Contains, "ILIKE"},
    {"存在于", TQBEOperator::In, "IN"},
}};

namespace {

// A language text longer than this is no operator list.
constexpr size_t kMaxLanguageText = 64 * 1024;
// Pieces of one IN list; more is no list a person typed.
constexpr size_t kMaxInPieces = 1000;
// Upper bound for SplitSelectList, which stops once its result has grown past this number and
// drops the rest of the text.
constexpr size_t kMaxSelectEntries = 2000;
// Entry 0 is the connector that a row gets when its connector cell is still blank.
constexpr const char* kConnectors[] = {"AND", "OR"};

// A blank table leaves the field bare, so no expression starts with a stray dot.
std::string Qualified(const std::string& Table, const std::string& Field) {
    return Trim(Table).empty() ? Field : Table + "." + Field;
}

bool IsBlank(const std::string& s) { return Trim(s).empty(); }

// Whatever is not "OR", a blank cell included, counts as "AND". The result is one of two fixed
// words, so the cell's own text does not reach the SQL, and GridCondition can count on a connector
// of two or three letters.
std::string CanonicalConnector(const std::string& Text) {
    return SameText(Trim(Text), "OR") ? "OR" : "AND";
}

// The SQL comparison of a fixed operator other than the like forms and IN.
const char* ComparisonOf(TQBEOperator Op) {
    switch (Op) {
        case TQBEOperator::Equal: return "=";
        case TQBEOperator::GreaterEqual: return ">=";
        case TQBEOperator::LessEqual: return "<=";
        case TQBEOperator::Greater: return ">";
        case TQBEOperator::Less: return "<";
        case TQBEOperator::NotEqual: return "<>";
        // The like forms and IN end here; RowCondition handles them before it asks for a
        // comparison sign.
        default: return "";
    }
}

bool IsLike(TQBEOperator Op) {
    return Op == TQBEOperator::StartsWith || Op == TQBEOperator::EndsWith || Op == TQBEOperator::Contains;
}

// For the value AB this gives AB% for StartsWith, %AB for EndsWith and %AB% for Contains. The
// caller still has to quote the result.
std::string LikePattern(TQBEOperator Op, const std::string& Value) {
    if (Op == TQBEOperator::StartsWith) return Value + "%";
    if (Op == TQBEOperator::EndsWith) return "%" + Value;
    return "%" + Value + "%";
}

// Columns a label takes on screen: CJK characters count two.
int DisplayColumns(const std::string& s) {
    int cols = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte of a UTF-8 character tells its length: below 0x80 one byte, below 0xE0
        // two, below 0xF0 three, else four. Characters of three or four bytes count two columns,
        // so "测试" has six bytes and takes four columns.
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cols += len >= 3 ? 2 : 1;
        i += len;
    }
    return cols;
}

// Pads by screen columns and not by bytes, so that the text after the tab lines up under mixed
// labels: "测试" padded to 22 gets 18 blanks. A label that is already wide enough is returned uncut.
std::string PadLabel(const std::string& Label, int Width) {
    int cols = DisplayColumns(Label);
    return cols >= Width ? Label : Label + std::string(static_cast<size_t>(Width - cols), ' ');
}

// List items have the form label, tab, expression. An item without a tab is taken whole as the
// expression.
std::string AfterTab(const std::string& Item) {
    size_t tab = Item.find('\t');
    return tab == std::string::npos ? Item : Item.substr(tab + 1);
}

// Without a tab, find gives npos and substr returns the whole item.
std::string BeforeTab(const std::string& Item) { return Item.substr(0, Item.find('\t')); }

// The expression of the select entry that names Field: "alias = expression", "expression alias",
// "expression AS alias", or the qualified column itself; "" when none names it.
std::string SelectExpressionOf(const std::string& SelectList, const std::string& Field) {
    // The entries are tried in order and the first that names the field decides. The comparison
    // ignores case.
    for (const std::string& entry : SplitSelectList(SelectList)) {
        size_t eq = entry.find('=');
        if (eq != std::string::npos) {
            std::string alias = Trim(entry.substr(0, eq));
            // An entry with "=" whose left side is another name is not skipped; it still goes
            // through the suffix test below.
            if (SameText(alias, Field)) return Trim(entry.substr(eq + 1));
        }
        std::string upper = UpperCase(entry), name = UpperCase(Field);
        if (upper == name || (upper.size() > name.size() && upper.compare(upper.size() - name.size(), name.size(), name) == 0)) {
            // The character in front of the name shows whether the match is a whole word. When
            // entry and name are equal there is no such character, and the subtraction of 0 keeps
            // the index at 0 instead of running below the start.
            char before = upper[upper.size() - name.size() - (upper == name ? 0 : 1)];
            if (upper == name) return entry;
            // A dot in front means a plain qualified column, such as T.MA002 for the field MA002,
            // and the whole entry is the expression.
            if (before == '.') return entry;
            if (before == ' ') {
                // A blank in front means an alias: for the field UserName the entry "QWKMA.MA002
                // UserName" is cut to "QWKMA.MA002".
                std::string expr = TrimRight(entry.substr(0, entry.size() - name.size()));
                // Removes the optional keyword: "SUM(X) AS T" has become "SUM(X) AS" at this point
                // and ends as "SUM(X)". The size test keeps substr inside the text.
                if (expr.size() > 3 && SameText(expr.substr(expr.size() - 3), " AS")) expr = TrimRight(expr.substr(0, expr.size() - 3));
                return expr;
            }
        }
    }
    return "";
}

// Tells whether an event is bound to a given data module method. It builds a fresh event for that
// object and method and compares identities, or accepts an identity that carries the method's name
// behind "name:". Without a data module the second way is the only one.
template <class Sig, class M>
bool HandlerIs(const TEvent<Sig>& Event, TdmRadical* Dm, M Method, const char* Name) {
    if (!Event.Assigned()) return false;
    if (Dm && Event.Identity() == TEvent<Sig>(Dm, Method).Identity()) return true;
    return Event.Identity().method == std::string("name:") + Name;
}

// Null means that dialogs get no scheme panel. FormCreate reads it once, so a factory set later
// affects dialogs created after that and not those already open.
std::atomic<TQBESchemePanelFactory> schemePanelFactory{nullptr};

// The pieces of Text between Separator; a text of more pieces than anyone types gives what came first.
std::vector<std::string> SplitText(const std::string& Text, const std::string& Separator) {
    // Empty text yields one empty piece and "A,,B" yields three, the middle one empty, so callers
    // have to skip blanks themselves.
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t next = Text.find(Separator, at);
        out.push_back(Text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        // Stops after piece 1001, one more than the limit, so that RowCondition can tell a list
        // that was cut from one that just fits.
        if (next == std::string::npos || out.size() > kMaxInPieces) break;
        at = next + Separator.size();
    }
    return out;
}

}  // namespace

// Writes one "label, tab, SQL form" line for each operator, in table order. It is the fallback for
// the language text, and OperatorLabelsFromText reads such text back by line position.
std::string DefaultOperatorLines() {
    std::string text;
    for (const TQBEOperatorLine& l : kQBEOperators) text += std::string(l.Label) + "\t" + l.SqlForm + "\r\n";
    return text;
}

// Starts from the built-in labels and replaces them by position, so the result has one label per
// operator whatever the text holds. FormCreate relies on that when it indexes the labels without a
// bounds check.
std::vector<std::string> OperatorLabelsFromText(const std::string& Text) {
    std::vector<std::string> labels;
    for (const TQBEOperatorLine& l : kQBEOperators) labels.push_back(l.Label);
    if (Text.size() > kMaxLanguageText) return labels;
    TStringList lines;
    lines.SetText(Text);
    // Surplus lines are ignored and a blank line keeps the built-in label. Only the part before
    // the tab is used, so a language text can change an operator's wording but not its SQL form.
    for (int i = 0; i < lines.Count() && i < static_cast<int>(labels.size()); ++i) {
        std::string label = Trim(BeforeTab(lines.Strings(i)));
        if (!label.empty()) labels[static_cast<size_t>(i)] = label;
    }
    return labels;
}

// Decides how a grid value is written: 1 is quoted text, 0 is a bare number, and -1 is a type the
// grid cannot query, which keeps the field out of its list.
int FieldTypeKind(TFieldType Type) {
    switch (Type) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString: return 1;
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
        case TFieldType::ftLargeint: return 0;
        default: return -1;
    }
}

// Narrower than the numbers of FieldTypeKind: currency, BCD, large integer and var-bytes fields
// are not included, so the advanced page quotes their values as text.
bool IsAdvancedNumberType(TFieldType Type) {
    return Type == TFieldType::ftSmallint || Type == TFieldType::ftInteger || Type == TFieldType::ftWord ||
           Type == TFieldType::ftFloat || Type == TFieldType::ftBytes;
}

// The advanced and body lists move these fields behind all the others.
bool IsSystemField(const std::string& FieldName) {
    for (const char* n : {"COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER", "MODI_DATE", "FLAG"})
        if (SameText(FieldName, n)) return true;
    return false;
}

// True if the last two digits of the name make a number of at least 1; with Three the last three
// digits may do so instead. MA001 passes either way. MA100 fails on its last two digits, 00, and
// passes only with Three. The field lists treat such names as plain table columns.
bool EndsInPositiveNumber(const std::string& FieldName, bool Three) {
    auto test = [&](size_t digits) {
        if (FieldName.size() < digits) return false;
        int v = 0;
        for (size_t i = FieldName.size() - digits; i < FieldName.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(FieldName[i]))) return false;
            v = v * 10 + (FieldName[i] - '0');
        }
        return v >= 1;
    };
    return test(2) || (Three && test(3));
}

// The pick list is created up front, because the grid code calls Count and Add on it without a
// null check.
TRecordInfo::TRecordInfo() : PickList(std::make_unique<TGridStrings>()) {}
TRecordInfo::~TRecordInfo() = default;

TRecordInfoList::~TRecordInfoList() { ClearInfos(); }

// The string list entry holds a plain pointer while infos_ owns the object. Both grow together, so
// an index in one is valid in the other. Info must not be null.
void TRecordInfoList::AddInfo(const std::string& FieldName, std::unique_ptr<TRecordInfo> Info) {
    // The label and the raw pointer are read here, before the move on the next line empties Info.
    AddObject(FieldName + "=" + Info->DisplayLabel, Info.get());
    infos_.push_back(std::move(Info));
}

// Clears the entries first, since their object pointers refer to what infos_ is about to free.
void TRecordInfoList::ClearInfos() {
    Clear();
    infos_.clear();
}

TRecordInfo* TRecordInfoList::Info(int Index) const {
    return Index >= 0 && Index < static_cast<int>(infos_.size()) ? infos_[static_cast<size_t>(Index)].get() : nullptr;
}

// Grid rows know their field by its label alone, so this is the way from a row to its type and
// expression. Case is ignored, and the first entry wins if two fields share a label.
TRecordInfo* TRecordInfoList::FindByLabel(const std::string& Text) const {
    for (const auto& info : infos_)
        if (SameText(info->DisplayLabel, Text)) return info.get();
    return nullptr;
}

// Pick list lines have the form shown text, tab, stored value. The comparison is exact. A value
// found in no line comes back unchanged, so a stored value typed directly still works.
std::string LookupPickValue(const TStrings* PickList, const std::string& Value) {
    if (!PickList) return Value;
    for (int i = 0; i < PickList->Count(); ++i) {
        const std::string line = PickList->Strings(i);
        size_t tab = line.find('\t');
        if (tab != std::string::npos && line.substr(0, tab) == Value) return line.substr(tab + 1);
    }
    return Value;
}

// Turns a date as the user writes it into year, month and day digits. With "/" the text 25/03/2024
// of kind 3 becomes 20240325, and 113/3/5 of kind 4 becomes 20240305. Only the shape is checked
// here; sg1ValidateEdit judges the date itself when the cell is left. Anything that is not three
// numbers gives an empty text.
std::string DateTextToYMD(const std::string& Text, TDateFormatKind Kind, const std::string& Separator) {
    // Without a separator the parts cannot be told apart; the empty result makes RowCondition drop
    // the row.
    if (Separator.empty()) return "";
    const std::string t = Trim(Text);
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        size_t next = t.find(Separator, at);
        parts.push_back(t.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + Separator.size();
        // Gives up early, so a long text full of separators is not split to its end.
        if (parts.size() > 3) return "";
    }
    if (parts.size() != 3) return "";
    int n[3];
    for (int i = 0; i < 3; ++i) {
        const std::string p = Trim(parts[static_cast<size_t>(i)]);
        // Digits only and at most six of them, so stoi cannot throw and adding 1911 cannot
        // overflow.
        if (p.empty() || p.size() > 6 || !std::all_of(p.begin(), p.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return "";
        n[i] = std::stoi(p);
    }
    int y, m, d;
    switch (Kind) {
        case 1: y = n[0]; m = n[1]; d = n[2]; break;
        case 2: m = n[0]; d = n[1]; y = n[2]; break;
        case 3: d = n[0]; m = n[1]; y = n[2]; break;
        case 4:
        case 5: y = n[0] + 1911; m = n[1]; d = n[2]; break;
        default: return "";
    }
    // Month and day are padded to two digits; the year is written as it is.
    return Format("%d%.2d%.2d", {y, m, d});
}

// Expects four year characters followed by the month and looks at the month only: 202412 passes,
// 202413 does not.
bool IsValidYM(const std::string& Text) {
    if (Text.size() <= 5) return false;
    int month = 0;
    if (!TryStrToInt(Text.substr(4, 2), month)) return false;
    return month >= 1 && month <= 12;
}

// Accepts plain decimal numbers and writes them anew from the parsed value, so that -12.50 becomes
// -12.5. Forms such as 1e5, +3 or 1,000 are refused. On failure Number is left empty, not at its
// old value.
bool QBENumberText(const std::string& Text, std::string& Number) {
    const std::string t = Trim(Text);
    Number.clear();
    if (t.empty() || t.size() > 40) return false;
    // Digits with one point and a leading minus only: what a number cell takes, nothing the grammar
    // would read as anything else.
    size_t i = t[0] == '-' ? 1 : 0;
    // A minus is accepted at the start only, which the start index took care of, and at least one
    // digit is needed, so "-" and "." alone fail.
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i]))) digits = true;
        else if (t[i] == '.' && !point) point = true;
        else return false;
    }
    double v = 0;
    if (!digits || !TryStrToFloat(t, v) || !std::isfinite(v)) return false;
    Number = FloatToStr(v);
    return true;
}

// A number has to become text before it can be compared with a like pattern. Both the grid and the
// advanced page use this form.
std::string QBETextOf(const std::string& Expression) { return "CAST(" + Expression + " AS VARCHAR(40))"; }

TQBEGridConditions::TQBEGridConditions(const TRecordInfoList& Infos, std::vector<std::string> OperatorLabels,
                                       TDateFormatKind Kind, std::string Separator)
    : infos_(Infos), labels_(std::move(OperatorLabels)), kind_(Kind), separator_(std::move(Separator)) {}

// The position of the label in labels_ selects the operator, so translated labels must keep the
// order of kQBEOperators. The match is exact after trimming the cell's text. Operator is left
// unset when the result is false.
bool TQBEGridConditions::OperatorOfLabel(const std::string& Label, TQBEOperator& Operator) const {
    const std::string l = Trim(Label);
    for (size_t i = 0; i < kQBEOperators.size(); ++i) {
        const std::string& label = i < labels_.size() ? labels_[i] : std::string(kQBEOperators[i].Label);
        if (l == label) {
            Operator = kQBEOperators[i].Operator;
            return true;
        }
    }
    return false;
}

std::string TQBEGridConditions::RowCondition(const TQBEGridRow& Row, std::string& Connector) const {
    Connector = CanonicalConnector(Row.Connector);
    if (IsBlank(Row.Field) || IsBlank(Row.Operator) || IsBlank(Row.Value)) return "";
    TQBEOperator op;
    // An operator the fixed set does not name makes no condition: the text is never written as SQL.
    if (!OperatorOfLabel(Row.Operator, op)) return "";
    const TRecordInfo* info = infos_.FindByLabel(Trim(Row.Field));
    if (!info || info->SqlExpression.empty()) return "";
    std::string value = Row.Value;
    // The value of IN is a list, so its pieces are mapped one at a time further down.
    if (op != TQBEOperator::In) value = LookupPickValue(info->PickList.get(), value);
    if (info->MaskKind == TQBEMaskKind::Date) value = DateTextToYMD(value, kind_, separator_);
    else if (info->MaskKind == TQBEMaskKind::YearMonth && !IsBlank(value))
        value = YearMonthToStorage(value, kind_, separator_);
    // A date that could not be read has become empty by now, and the row is dropped rather than
    // compared with an empty text.
    if (IsBlank(value)) return "";
    const int kind = FieldTypeKind(info->FieldType);
    if (kind < 0) return "";
    const std::string& expr = info->SqlExpression;
    if (op == TQBEOperator::In) {
        std::string joined;
        size_t pieces = 0;
        for (const std::string& raw : SplitText(value, ",")) {
            // Piece 1001 shows that the list was cut. The whole condition is dropped, because a
            // search with part of the list would give a misleading result.
            if (++pieces > kMaxInPieces) return "";
            const std::string piece = Trim(raw);
            // Doubled or trailing commas are tolerated: "1, 2,,3" on a number field gives IN
            // (1,2,3).
            if (piece.empty()) continue;
            std::string literal;
            if (kind == 0) {
                if (!QBENumberText(piece, literal)) return "";   // a piece that is no number spoils the list
            } else {
                // Each piece may be typed as the shown text of the pick list and is quoted after
                // it has been mapped.
                literal = QuotedStr(LookupPickValue(info->PickList.get(), piece));
            }
            joined += (joined.empty() ? "" : ",") + literal;
        }
        // A value made of nothing but commas and blanks leaves no list, and an empty IN () would
        // not be valid SQL.
        if (joined.empty()) return "";
        return Trim(expr + " IN (" + joined + ")");
    }
    if (kind == 0) {
        std::string number;
        if (!QBENumberText(value, number)) return "";
        // StartsWith with 12 becomes CAST(... AS VARCHAR(40)) like '12%'.
        if (IsLike(op)) return Trim(QBETextOf(expr) + " like " + QuotedStr(LikePattern(op, number)));
        // The number goes in without quotes, which is possible because QBENumberText has rewritten
        // it from its parsed value.
        return Trim(expr + " " + ComparisonOf(op) + " " + number);
    }
    if (IsLike(op)) return Trim(expr + " like " + QuotedStr(LikePattern(op, value)));
    return Trim(expr + " " + ComparisonOf(op) + " " + QuotedStr(value));
}

// Joins the rows with each row's own connector standing behind it. The rows X = 1 and Y = 2 with
// AND give " (X = 1 ) AND (Y = 2 ) ". Nothing is nested, so the precedence of AND over OR is left
// to the server.
std::string TQBEGridConditions::GridCondition(const std::vector<TQBEGridRow>& Rows) const {
    std::string where;
    for (const TQBEGridRow& row : Rows) {
        std::string connector;
        const std::string c = RowCondition(row, connector);
        // A row without a condition loses its connector as well, so the connector of the row
        // before it links to the next usable row.
        if (c.empty()) continue;
        // "AND" keeps a blank before the bracket, "OR" gets two before the word.
        const std::string t = c + " " + connector;
        where += " (" + t.substr(0, t.size() - 3) + ") " + t.substr(t.size() - 3);
    }
    // Cuts the connector of the last row used, which has nothing to link to. It fills three
    // characters in both cases, as "AND" or as " OR" with its blank.
    if (where.size() >= 3) where.resize(where.size() - 3);
    return where;
}

// ---- advanced and body texts ------------------------------------------------------------------------------

bool PosListWord(const std::string& Text, const std::string& Word) {
    if (Word.empty()) return false;
    // A word ends at a blank, a comma, a line end or the end of the text. A dot is no boundary, so
    // MA001 is not found inside T.MA001.
    auto bound = [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == ','; };
    // Moves on by one character after a failed match, so an early hit inside a longer word does
    // not hide a later whole one. The search is case-sensitive.
    for (size_t at = Text.find(Word); at != std::string::npos; at = Text.find(Word, at + 1)) {
        bool left = at == 0 || bound(Text[at - 1]);
        size_t end = at + Word.size();
        bool right = end == Text.size() || bound(Text[end]);
        if (left && right) return true;
    }
    return false;
}

// Splits at the commas that separate entries and leaves those inside brackets or quotes alone:
// "T.X, ISNULL(T.Y,0) Z, 'a,b' W" gives three entries.
std::vector<std::string> SplitSelectList(const std::string& SelectList) {
    std::vector<std::string> out;
    int depth = 0;
    bool quoted = false;
    std::string cur;
    for (char c : SelectList) {
        // A doubled quote inside a literal switches the flag twice and so leaves it as it was.
        if (c == '\'') quoted = !quoted;
        if (!quoted) {
            if (c == '(') ++depth;
            // The depth does not fall below zero, so a stray closing bracket cannot stop the
            // splitting of what follows.
            if (c == ')' && depth > 0) --depth;
            if (c == ',' && depth == 0) {
                out.push_back(Trim(cur));
                cur.clear();
                if (out.size() > kMaxSelectEntries) return out;
                continue;
            }
        }
        cur += c;
    }
    // An empty list gives no entries, while a trailing comma gives an empty last one.
    if (!Trim(cur).empty() || !out.empty()) out.push_back(Trim(cur));
    return out;
}

// Builds one bracketed condition for the advanced or body page. It returns false with an empty
// Line if the value is blank, is no number for a number field, or the operator index lies outside
// 0 to 8; the IN operator, index 9 in the operator table, is not available here.
bool AdvancedLine(const std::string& Table, const std::string& SelectList, const std::string& FieldName,
                  const std::string& Expression, TFieldType Type, int OperatorIndex, const std::string& Value,
                  int SqlType, std::string& Line) {
    // The order has to match the first nine entries of kQBEOperators, since OperatorIndex is the
    // position in the operator box.
    static const char* const ops[] = {"=", ">=", "<=", ">", "<", "<>", "like", "like", "like"};
    Line.clear();
    if (OperatorIndex < 0 || OperatorIndex > 8 || IsBlank(Value) || FieldName.empty()) return false;
    const bool number = IsAdvancedNumberType(Type);
    const bool like = OperatorIndex >= 6;
    std::string v = Value;
    if (number && !QBENumberText(Value, v)) return false;
    // Index 6 is starts with, 7 is ends with and 8 is contains.
    if (like) v = OperatorIndex == 6 ? v + "%" : OperatorIndex == 7 ? "%" + v : "%" + v + "%";
    // A number is quoted only in a like pattern, where the column is compared as text.
    const std::string literal = number && !like ? v : QuotedStr(v);
    const std::string op = ops[OperatorIndex];
    const std::string expr = Trim(Expression);
    // The expression from the field list is used if it stands as a whole word in the select list.
    // Otherwise the condition falls back to the qualified column.
    if (!expr.empty() && PosListWord(SelectList, expr)) {
        Line = "(" + (number && like ? QBETextOf(expr) : expr) + " " + op + " " + literal + ")";
        return true;
    }
    const std::string column = Qualified(Table, FieldName);
    if (number) {
        Line = "(" + (like ? QBETextOf(column) : column) + " " + op + " " + literal + ")";
    } else if (SameText(FieldName, "CREATE_DATE") || SameText(FieldName, "MODI_DATE")) {
        // This form compares the first eight characters of the column and is written only for
        // SqlType 0. For other types no line is made, and AssignLine shows its message.
        if (SqlType != 0) return false;
        Line = "(SUBSTRING(" + column + " ,1,8 ) " + op + " " + literal + ")";
    } else {
        Line = "(" + column + " " + op + " " + literal + ")";
    }
    return true;
}

// Turns a condition on detail rows into one on the head: a head record matches if the count of its
// detail rows that meet BodyWhere is above zero. With head H, body B, key K1 of table T and key D1
// of table D the result reads, apart from blanks, "(H) and (select count(*) FROM D D where
// (T.K1=D.D1) and (B)) > 0".
std::string HeadBodyCondition(const std::string& HeadWhere, const std::string& BodyWhere, const std::string& Table,
                              const std::string& KeyFields, const std::string& BodyTable,
                              const std::string& BodyKeyFields, const std::string& DatabasePrefix,
                              const std::string& ExtraFrom) {
    // Without a body condition the head condition is returned as it is, so head records without
    // detail rows are found too.
    if (BodyWhere.empty()) return HeadWhere;
    std::vector<std::string> keys, bodyKeys;
    // Blank names are removed before the keys are paired by position. Both lists must therefore
    // name their keys in the same order; names beyond the shorter list are ignored.
    for (const std::string& k : SplitText(KeyFields, ",")) if (!IsBlank(k)) keys.push_back(Trim(k));
    for (const std::string& k : SplitText(BodyKeyFields, ",")) if (!IsBlank(k)) bodyKeys.push_back(Trim(k));
    std::string join;
    const std::string dot = Trim(Table).empty() ? "" : ".", bodyDot = Trim(BodyTable).empty() ? "" : ".";
    for (size_t i = 0; i < keys.size() && i < bodyKeys.size(); ++i)
        join += " (" + Table + dot + keys[i] + "=" + BodyTable + bodyDot + bodyKeys[i] + ") and ";
    // The body table gets its own name as its alias, so that columns written as table.column still
    // resolve when a database prefix stands in front. ExtraFrom follows directly and has to bring
    // its own comma or join.
    const std::string sub = " select count(*) FROM " + DatabasePrefix + BodyTable + " " + BodyTable +
                            (IsBlank(ExtraFrom) ? std::string() : ExtraFrom) + " where " + join + " ( " + BodyWhere + " ) ";
    return (HeadWhere.empty() ? std::string() : "(" + HeadWhere + ") and ") + " (" + sub + ") > 0 ";
}

// Builds a list such as "T.MA001 asc,T.MA002 desc". An expression that the select list contains as
// a whole word is kept; another is taken for a column and qualified with the table.
std::string SortOrderText(const std::vector<TQBESortItem>& Items, const std::string& SelectList, const std::string& Table) {
    std::string order;
    for (const TQBESortItem& item : Items) {
        std::string expr = Trim(AfterTab(item.Text));
        if (expr.empty()) continue;
        if (!PosListWord(SelectList, expr)) expr = Qualified(Table, expr);
        order += expr + (item.Descending ? " desc," : " asc,");
    }
    // Removes the comma behind the last entry. An empty sort list gives an empty text, for which
    // Execute puts in the key fields.
    if (!order.empty()) order.pop_back();
    return order;
}

// Wide enough for the widest item, but ending five short of the parent's right edge and not
// narrower than the box. With item 300, extra 60, box left 100, box width 120 and parent 400 the
// result is 295.
int QBEDropDownWidth(int WidestItem, int Extra, int BoxLeft, int BoxWidth, int ParentClientWidth) {
    int width = std::min(WidestItem + Extra, ParentClientWidth - BoxLeft - 5);
    return std::max(width, BoxWidth);
}

// Lays the hint over its list item with a small margin and makes it at least as wide as the item.
TRect QBEHintRect(const TRect& ItemOnScreen, int TextWidth, int TextHeight, int DesktopWidth, int ExtraHeight) {
    TRect r{ItemOnScreen.Left, ItemOnScreen.Top, ItemOnScreen.Left + TextWidth + 6, ItemOnScreen.Top + TextHeight + 2 + ExtraHeight};
    if (r.Right < ItemOnScreen.Right) r.Right = ItemOnScreen.Right;
    if (DesktopWidth > 0 && r.Right > DesktopWidth) {
        // Moves the hint left by what sticks out, but no further than to the left edge of the
        // desktop. A hint from 900 to 1106 on a desktop of 1024 moves by 82 and ends at 818 to
        // 1024.
        const int shift = std::min(r.Right - DesktopWidth, r.Left);
        r.Left -= shift;
        r.Right -= shift;
    }
    return r;
}

// Gives the position for a dragged sort item. A drop outside the items goes to the end, and -1
// means that nothing was being dragged.
int QBEDropIndex(int From, int Target, int Count) {
    if (Count <= 0 || From < 0 || From >= Count) return -1;
    return Target < 0 || Target >= Count ? Count - 1 : Target;
}

// ---- the dialog ------------------------------------------------------------------------------------------

TQBEForm::TQBEForm(TComponent* owner) : TQWForm(owner) {}

TQBEForm::~TQBEForm() {
    // The scheme panel and OnDestroy still see the controls.
    schemePanel_.reset();
    hintWindow_.reset();
    BeforeDestruction();
}

void TQBEForm::SetSchemePanelFactory(TQBESchemePanelFactory Factory) { schemePanelFactory = Factory; }

// Null if the dialog belongs to something other than a screen; the callers allow for that.
TfrmSingle* TQBEForm::OwnerScreen() const { return dynamic_cast<TfrmSingle*>(Owner()); }

// The module that owns the head data set comes first, since its handlers sit on the fields. The
// screen's module is the substitute, and null is a possible result.
TdmRadical* TQBEForm::HeadModule() const {
    if (HeadDataSet)
        if (auto* dm = dynamic_cast<TdmRadical*>(HeadDataSet->Owner())) return dm;
    TfrmSingle* s = OwnerScreen();
    return s ? s->DataModule : nullptr;
}

// The messages are addressed by line position in the memo, so a language text must keep their
// order. A missing line gives an empty message.
std::string TQBEForm::MessageLine(int Index) const {
    if (!moMsgLNG || Index < 0 || Index >= moMsgLNG->Lines()->Count()) return "";
    return moMsgLNG->Lines()->Strings(Index);
}

std::vector<std::string> TQBEForm::OperatorLabels() const { return operatorLabels_; }

// Prepares what does not depend on the query: scratch records, operator labels, grid headings and
// handlers. The fields follow later in SetupHead and SetupBody.
void TQBEForm::FormCreate(TObject* Sender) {
    TQWForm::FormCreate(Sender);
    for (TComboBox* ops : {CbOperator, CbOperator2})
        if (ops && ops->Items()->Count() > 0) ops->SetItemIndex(0);
    for (TRadioGroup* logic : {rgLogic, rgLogic2})
        if (logic) {
            // The AND/OR choice stays disabled while the memo is empty, because the first line
            // takes no connector.
            logic->SetItemIndex(0);
            logic->SetEnabled(false);
        }
    // The value editors need their scratch records before SetupHead fills the field box and calls
    // SetupValueEditor.
    MakeScratchData();
    IsFirstActivation = true;
    HasBody = false;
    IsTranslated = false;
    if (ExtPageControl1 && TabSheet1) ExtPageControl1->SetActivePage(TabSheet1);
    if (TabSheet3) TabSheet3->SetTabVisible(false);
    std::string operators;
    GetLangString("TQBEForm", "C_Operators", DefaultOperatorLines(), false, operators);
    operatorLabels_ = OperatorLabelsFromText(operators);
    if (sg1) {
        std::string items;
        // The box shows the label in the user's language next to the fixed SQL form. It is the
        // label that OperatorOfLabel looks for later, so the same operatorLabels_ must serve both.
        for (size_t i = 0; i < kQBEOperators.size(); ++i) items += operatorLabels_[i] + "\t" + kQBEOperators[i].SqlForm + "\n";
        sg1->SetCellControl(1, -1, ckComboList, items, true);
        sg1->SetCellControl(3, -1, ckComboList, "AND\nOR", true);
        const char* keys[] = {"Cells00", "Cells10", "Cells20"};
        const char* defaults[] = {"查询字段", "操作符", "条件"};
        for (int c = 0; c < 3; ++c) {
            std::string text;
            GetLangString("TQBEForm", keys[c], defaults[c], false, text);
            sg1->SetCells(c, 0, text);
        }
        sg1->SetCells(3, 0, "");
    }
    if (moMsgLNG) {
        std::string lines;
        GetLangString("TQBEForm", "moMsgLngLines", moMsgLNG->Lines()->Text(), false, lines);
        // An empty language text leaves the messages of the form in place.
        if (!lines.empty()) moMsgLNG->Lines()->SetText(lines);
    }
    std::string ui;
    GetUICodePage(ui);
    // 936 and 950 are the code pages of simplified and traditional Chinese. Other languages have
    // longer labels and get a wider label column and tab stop.
    const bool wide = ui != "936" && ui != "950";
    if (wide) {
        LabelWidth = 22;
        DrawTabFormat = 2048;
    }
    for (TComboBox* field : {cboField, cboField2}) {
        if (!field) continue;
        TCanvas* canvas = field->Canvas();
        canvas->Font.Assign(field->Font());
        // The height is measured on a sample text in the box's own font, so the canvas has to be
        // given that font first.
        field->SetItemHeight(wide ? canvas->TextHeight("Test") + 5 : canvas->TextHeight("测试") + 2);
    }
    if (cbTopRow) cbTopRow->OnKeyPress = TKeyPressEvent(this, &TQBEForm::cbTopRowKeyPress);
    for (TwwDBComboBox* v : {cboValue, cboValue2})
        if (v) v->OnKeyPress = TKeyPressEvent(this, &TQBEForm::ValueKeyPress);
    // The hint follows the pointer without a button held.
    for (TControl* c : std::initializer_list<TControl*>{ListBox1, ListBox2})
        if (auto* l = dynamic_cast<TListBox*>(c)) l->List()->viewport()->setMouseTracking(true);
    // The page has to report moves without a button too, because TabSheet2MouseMove hides the hint
    // once the pointer has left a list.
    if (TabSheet2) TabSheet2->Widget()->setMouseTracking(true);
    // Comes last, as the factory is handed the dialog and may use the controls prepared above.
    if (TQBESchemePanelFactory factory = schemePanelFactory; factory && pnlCondition) schemePanel_ = factory(*this, pnlCondition);
}

void TQBEForm::FormShow(TObject* Sender) {
    TQWForm::FormShow(Sender);
    // Once per showing (not per activation: coming back from another window keeps the box).
    if (IsFirstActivation) {
        if (ExtPageControl1 && TabSheet1) ExtPageControl1->SetActivePage(TabSheet1);
        // The memo takes some of the room left by a hidden row limit panel or a missing body page.
        // Clearing the flag below keeps a repeated show event from adding another 10 each time.
        if (Memo1 && ((Panel2 && !Panel2->Visible()) || !HasBody)) Memo1->SetHeight(Memo1->Height() + 10);
        IsFirstActivation = false;
    }
    if (chkBody && chkBody->Visible()) {
        if (TabSheet3) {
            // Leaves the body page before its tab is hidden, so that the active page is not an
            // invisible one.
            if (ExtPageControl1 && ExtPageControl1->ActivePage() == TabSheet3) ExtPageControl1->SetActivePage(TabSheet2);
            TabSheet3->SetTabVisible(false);
        }
        // A dialog that is shown again starts without the body condition. The lines in Memo2 are
        // kept.
        chkBody->SetChecked(false);
    }
    FitDropDownWidths();
    std::string ui;
    GetUICodePage(ui);
    // With this code page the row limit box is switched to the style that allows typing.
    if (ui == "950" && cbTopRow) cbTopRow->SetStyle(csDropDown);
    UpdateDefaultButton();
}

// Sets the drop-down widths by measuring the items. It needs the parent's client width, so a box
// without a parent is left alone.
void TQBEForm::FitDropDownWidths() {
    auto fit = [](TComboBox* box, int extra) {
        if (!box || !box->Parent()) return;
        TCanvas* canvas = box->Canvas();
        canvas->Font.Assign(box->Font());
        int widest = 0;
        for (int i = 0; i < box->Items()->Count(); ++i) {
            TRect r{0, 0, 0, 0};
            // DT_CALCRECT makes the call size r instead of drawing. The tabs are expanded because
            // the field items hold one between label and expression.
            canvas->DrawText(box->Items()->Strings(i), r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
            widest = std::max(widest, r.Width());
        }
        box->SetDropDownWidth(QBEDropDownWidth(widest, extra, box->Left(), box->Width(), box->Parent()->ClientWidth()));
    };
    // The field boxes get more extra room than the operator boxes.
    fit(cboField, 60);
    fit(cboField2, 60);
    fit(CbOperator, 5);
    fit(CbOperator2, 5);
}

// The hint is a top-level window of its own and would otherwise stay on the desktop after the
// dialog has closed.
void TQBEForm::FormClose(TObject*, TCloseAction&) { HideSortHint(); }

void TQBEForm::FormActivate(TObject*) { UpdateDefaultButton(); }

// On the grid page OK is not the default button, because Enter there moves through the cells and
// adds rows in sg1KeyDown. On the other pages Enter confirms.
void TQBEForm::UpdateDefaultButton() {
    if (BBOK) BBOK->SetDefault(ActivePageIndex() != 0);
}

void TQBEForm::ExtPageControl1Change(TObject*) { UpdateDefaultButton(); }

void TQBEForm::chkBodyClick(TObject*) {
    if (TabSheet3 && chkBody) TabSheet3->SetTabVisible(chkBody->Checked());
}

// ---- set-up ----

void TQBEForm::SetupHead(TDataSet* DataSet, const std::string& Table, const std::string& Keys,
                         const std::string& SelectColumns, int HideRowLimit) {
    // The steps below read these members and not the parameters, so they are set before any list
    // is built.
    HeadDataSet = DataSet;
    TableName = Table;
    KeyFields = Keys;
    SelectList = Trim(SelectColumns);
    // For this table the caller's select list is replaced by a fixed one. Its aliases let the
    // fields that come from joined tables be traced back to real columns.
    if (SameText(TableName, "ATTACH"))
        SelectList = "QWKMA.MA002 UserName, ADMMB.MB002 ProgName, QWKCO.MB002 CompanyName, ATTACH.Status, "
                     "ATTACH.DocName, ATTACH.DocType, ATTACH.Description";
    BuildHeadFieldList();
    if (Panel2) {
        const bool show = HideRowLimit == 0;
        // The height changes only if the visibility of the panel really does, so repeated calls do
        // not shrink or grow the dialog step by step.
        if (Panel2->Visible() && !show) SetHeight(Height() - 33);
        else if (!Panel2->Visible() && show) SetHeight(Height() + 33);
        Panel2->SetVisible(show);
    }
    if (chkBody) chkBody->SetVisible(HasBody && Panel2 && Panel2->Visible());
    if (ExtPageControl1 && TabSheet1) ExtPageControl1->SetActivePage(TabSheet1);
    RecordInfos.ClearInfos();
    if (schemePanel_) schemePanel_->RefreshSchemes();
    BuildGridFieldList();
    // The form is converted once. While IsTranslated is false the list builders send their labels
    // through a Revert call, so the lists have to be built before this point and the flag set
    // after it.
    if (!IsTranslated) {
        if (QwConverter) QwConverter->ConvertFormByList(this, OleVariant::ArrayOf({OleVariant("")}), true);
        IsTranslated = true;
    }
    // Must follow BuildGridFieldList, which empties the grid and fills the RecordInfos that
    // PrepareValueCell searches.
    FillKeyRows();
}

void TQBEForm::SetupBody(TDataSet* DataSet, const std::string& Table, const std::string& Keys,
                         const std::string& BodySelect, const std::string& Extra) {
    // May come before or after SetupHead: both set the visibility of chkBody, and the one called
    // last sees HasBody and the panel as they then are.
    BodyDataSet = DataSet;
    BodyTable = Table;
    BodyKeyFields = Keys;
    BodySelectList = Trim(BodySelect);
    // Kept untrimmed, as HeadBodyCondition appends it directly to the body table's alias.
    ExtraFrom = IsBlank(Extra) ? std::string() : Extra;
    HasBody = true;
    BuildBodyFieldList();
    if (chkBody) chkBody->SetVisible(Panel2 && Panel2->Visible());
}

// The two audit dates are known by name. Another field counts as a date only if both its set and
// get handlers are the module's date handlers; the data type says nothing, since such dates are
// kept as text.
bool TQBEForm::IsDateField(TField* Field) const {
    if (SameText(Field->FieldName(), "CREATE_DATE") || SameText(Field->FieldName(), "MODI_DATE")) return true;
    TdmRadical* dm = HeadModule();
    return HandlerIs(Field->OnSetText, dm, &TdmRadical::DateFieldSetText, "DateFieldSetText") &&
           HandlerIs(Field->OnGetText, dm, &TdmRadical::DateFieldGetText, "DateFieldGetText");
}

// Recognised in the same way as a date, by the pair of handlers. IsYearField repeats the test for
// the year handlers.
bool TQBEForm::IsYMField(TField* Field) const {
    TdmRadical* dm = HeadModule();
    return HandlerIs(Field->OnSetText, dm, &TdmRadical::YMFieldSetText, "YMFieldSetText") &&
           HandlerIs(Field->OnGetText, dm, &TdmRadical::YMFieldGetText, "YMFieldGetText");
}

bool TQBEForm::IsYearField(TField* Field) const {
    TdmRadical* dm = HeadModule();
    return HandlerIs(Field->OnSetText, dm, &TdmRadical::YearFieldSetText, "YearFieldSetText") &&
           HandlerIs(Field->OnGetText, dm, &TdmRadical::YearFieldGetText, "YearFieldGetText");
}

// Empty for a field that is neither date nor year and month, or without a data module;
// PrepareValueCell then sets no mask.
std::string TQBEForm::ActiveDateMask(TQBEMaskKind Kind) const {
    std::string mask;
    if (TdmRadical* dm = HeadModule()) {
        if (Kind == TQBEMaskKind::Date) dm->DateFieldEditMask(mask);
        else if (Kind == TQBEMaskKind::YearMonth) dm->YMFieldEditMask(mask);
    }
    return mask;
}

namespace {

// The screen's data-aware combo box for a field: the one the data set's control type names, else one
// standing in the browse grid on that field.
TwwDBCustomComboBox* ScreenComboFor(TfrmSingle* Screen, TDataSet* DataSet, TField* Field) {
    if (!Screen || !Field) return nullptr;
    if (auto* ww = dynamic_cast<TwwClientDataSet*>(DataSet)) {
        std::string type, params;
        // The first parameter of a CustomEdit control type is the name of the component on the
        // screen. If it names no combo box, the search goes on below.
        if (ww->GetControlType(Field->FieldName(), type, params) && SameText(type, "CustomEdit"))
            if (auto* c = dynamic_cast<TwwDBCustomComboBox*>(Screen->FindComponent(Trim(GetToken(params, ";", 1)))))
                return c;
    }
    // The second way looks for a combo box that sits in the browse grid and is bound to the same
    // field.
    for (int i = 0; i < Screen->ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TwwDBCustomComboBox*>(Screen->Components(i));
            c && Screen->gdHead && c->Parent() == Screen->gdHead && SameText(c->DataField(), Field->FieldName()))
            return c;
    return nullptr;
}

// The first parameter of the control type is the checked value, the second the unchecked one.
// Callers that only ask about the kind may leave both pointers out.
bool IsCheckBoxField(TDataSet* DataSet, TField* Field, std::string* Checked = nullptr, std::string* Unchecked = nullptr) {
    auto* ww = dynamic_cast<TwwClientDataSet*>(DataSet);
    std::string type, params;
    if (!ww || !ww->GetControlType(Field->FieldName(), type, params) || !SameText(type, "CheckBox")) return false;
    if (Checked) *Checked = Trim(GetToken(params, ";", 1));
    if (Unchecked) *Unchecked = Trim(GetToken(params, ";", 2));
    return true;
}

}  // namespace

// Collects the fields that can be queried in the grid, each with its SQL expression, mask and pick
// list, and offers their labels in column 0. Rows typed before are lost.
void TQBEForm::BuildGridFieldList() {
    RecordInfos.ClearInfos();
    if (!sg1) return;
    // The heading and one data row are the least the grid keeps; RemoveEmptyRows and SetGridRows
    // hold to the same minimum.
    sg1->SetRowCount(2);
    for (int c = 0; c < sg1->ColCount(); ++c) {
        sg1->SetCells(c, 1, "");
        sg1->ResetCell(c, 1);
    }
    std::string items;
    TfrmSingle* screen = OwnerScreen();
    if (HeadDataSet) {
        for (int i = 0; i < HeadDataSet->FieldCount(); ++i) {
            TField* f = HeadDataSet->Fields()[i];
            // Leaves out calculated, lookup and hidden fields and the types for which RowCondition
            // could write no literal.
            if (f->FieldKind() != fkData || !f->Visible() || FieldTypeKind(f->DataType()) < 0) continue;
            auto info = std::make_unique<TRecordInfo>();
            info->DisplayLabel = Trim(f->DisplayLabel());
            info->FieldType = f->DataType();
            info->FieldName = f->FieldName();
            // A name with a number at its end is a column of the table itself, so MA001 becomes
            // T.MA001. Other names are usually aliases and have to be looked up in the select
            // list; without a list the field is left out.
            if (!EndsInPositiveNumber(f->FieldName()) && !SameText(TableName, "ATTACH")) {
                if (SelectList.empty()) continue;
                std::string expr = SelectExpressionOf(SelectList, f->FieldName());
                info->SqlExpression = expr.empty() ? Qualified(TableName, f->FieldName()) : expr;
            } else {
                info->SqlExpression = Qualified(TableName, f->FieldName());
            }
            // The check box goes first, so such a field gets no date mask even if its handlers
            // would fit.
            if (IsCheckBoxField(HeadDataSet, f)) info->IsCheckBox = true;
            else if (IsDateField(f)) info->MaskKind = TQBEMaskKind::Date;
            else if (IsYMField(f)) info->MaskKind = TQBEMaskKind::YearMonth;
            info->EditMask = ActiveDateMask(info->MaskKind);
            // The order shown text, tab, stored value is the one LookupPickValue expects.
            if (TwwDBCustomComboBox* combo = ScreenComboFor(screen, HeadDataSet, f))
                for (int k = 0; k < combo->Items()->Count(); ++k)
                    info->PickList->Add(combo->DisplayValue(k) + "\t" + combo->StoredValue(k));
            std::string label = info->DisplayLabel;
            if (QwConverter && !IsTranslated) label = QwConverter->RevertByDisplayMode(OleVariant(label)).AsString();
            items += label + "\t" + f->FieldName() + "\n";
            const std::string name = f->FieldName();
            // The list takes over ownership here, so info must not be used after this line.
            RecordInfos.AddInfo(name, std::move(info));
        }
    }
    sg1->SetCellControl(0, -1, ckComboList, items, true);
}

// Prefills one row for each key field, so the user only has to type the values.
void TQBEForm::FillKeyRows() {
    if (!sg1 || !HeadDataSet) return;
    bool placed = false;
    for (const std::string& raw : SplitText(KeyFields, ",")) {
        TField* f = HeadDataSet->FindField(Trim(raw));
        // The older build prefills hidden key fields too.
        if (!f || (BuildFeatures().QbeVisibleKeyRows && !f->Visible())) continue;
        // The first key uses the empty row that BuildGridFieldList left; each further key adds a
        // row at the end.
        int row = 1;
        if (placed) {
            row = sg1->RowCount();
            sg1->SetRowCount(row + 1);
        }
        sg1->SetCells(0, row, Trim(f->DisplayLabel()));
        PrepareValueCell(row);
        // PrepareValueCell has just stored this row's label. Clearing it keeps sg1ComboBoxClick
        // from taking a later choice of the same field in another row for no change.
        LastFieldLabel.clear();
        placed = true;
    }
    if (placed) {
        // Puts the cursor on the value of the first key, where typing starts.
        sg1->SetRow(1);
        sg1->SetCol(2);
    }
}

// Fits the value cell to the row's field. The old value and editor go first, so a value meant for
// another field cannot remain; callers that restore a value have to write it afterwards.
void TQBEForm::PrepareValueCell(int Row) {
    if (!sg1 || Row < 1 || Row >= sg1->RowCount()) return;
    const std::string label = Trim(sg1->Cells(0, Row));
    LastFieldLabel = label;
    sg1->SetCells(2, Row, "");
    sg1->ResetCell(2, Row);
    const TRecordInfo* info = RecordInfos.FindByLabel(label);
    if (!info) return;
    if (FieldTypeKind(info->FieldType) == 0 && info->PickList->Count() == 0) {
        // The right alignment also serves as a mark: sg1ValidateEdit takes a right-aligned value
        // cell for a number.
        sg1->SetAlignCell(2, Row, TMyAlign::alRight);
    } else if (info->IsCheckBox) {
        sg1->SetCellControl(2, Row, ckCheckBox, "Y;N", false);
        // The cell has a value from the start, so an untouched box on a text field already asks
        // for N once the row has an operator.
        sg1->SetCells(2, Row, "N");
    } else {
        if (!info->EditMask.empty()) sg1->SetEditMaskCell(2, Row, info->EditMask);
        if (info->PickList->Count() > 0) sg1->SetCellControl(2, Row, ckComboList, info->PickList->Text(), true);
    }
}

// ---- the advanced and body field lists ----

void TQBEForm::BuildHeadFieldList() {
    if (!HeadDataSet || !HeadDataSet->Active() || !cboField) return;
    std::vector<std::string> entries;
    // Brings the entries into the form "expression alias", so that the search further down has to
    // know only one form.
    for (std::string e : SplitSelectList(SelectList)) {
        size_t eq = e.find('=');
        std::string part = Trim(eq == std::string::npos ? e : e.substr(0, eq));
        // An entry "X = T.A" becomes "T.A X". An entry of one word gets a blank in front, which
        // lets the search for blank plus name find it as well.
        if (!part.empty() && part.find(' ') == std::string::npos)
            e = (eq == std::string::npos ? std::string() : Trim(e.substr(eq + 1))) + " " + part;
        entries.push_back(e);
    }
    auto label = [&](TField* f) {
        std::string l = PadLabel(Trim(f->DisplayLabel()), LabelWidth);
        if (QwConverter && !IsTranslated) l = QwConverter->RevertByDataMode(OleVariant(l)).AsString();
        return l;
    };
    // System fields are collected apart and appended at the end, with their names in a list of the
    // same order.
    TStringList main, system;
    std::vector<std::string> systemNames;
    HeadFieldNames.Clear();
    static const char* const attachFields[] = {"Parent", "KeyValues", "CompanyID", "UserID", "Type", "SeqNo",
                                               "FileName", "DocID", "Revision", "AddDate", "AddTime", "KeyFields"};
    const bool attach = SameText(TableName, "ATTACH");
    for (int i = 0; i < HeadDataSet->FieldCount(); ++i) {
        TField* f = HeadDataSet->Fields()[i];
        if (f->FieldKind() != fkData) continue;
        const std::string name = f->FieldName();
        if (IsSystemField(name)) {
            system.Add(label(f) + "\t" + name);
            systemNames.push_back(name);
            continue;
        }
        bool attachField = false;
        for (const char* a : attachFields) attachField = attachField || SameText(a, name);
        // Plain table columns need no look-up: the item carries the field name, and AdvancedLine
        // adds the table.
        if ((EndsInPositiveNumber(name) && f->Visible()) || (attach && attachField)) {
            main.Add(label(f) + "\t" + name);
            HeadFieldNames.Add(name);
            continue;
        }
        // Without a select list the origin of such a field is unknown, so it is not offered.
        if (!f->Visible() || entries.empty()) continue;
        std::string expr = name;
        for (const std::string& e : entries) {
            // The first entry that contains the name decides. What stands before blank plus name
            // is the expression, and an entry without that pattern is the expression as a whole.
            if (e.find(name) == std::string::npos) continue;
            size_t at = e.find(" " + name);
            expr = Trim(at == std::string::npos ? e : e.substr(0, at));
            if (expr.empty()) expr = name;
            break;
        }
        main.Add(label(f) + "\t" + expr);
        HeadFieldNames.Add(name);
    }
    // HeadFieldNames must run parallel to the items of cboField, because AssignLine and
    // SetupValueEditor find the field by the index chosen in the box. System names are therefore
    // added in the same place as their items.
    for (const std::string& n : systemNames) HeadFieldNames.Add(n);
    for (int i = 0; i < system.Count(); ++i) main.Add(system.Strings(i));
    // Both controls get the same items, so a sort item carries its expression behind the tab just
    // as the field box does.
    cboField->SetItems(&main);
    if (ListBox1) ListBox1->SetItems(&main);
    if (cboField->Items()->Count() > 0) {
        cboField->SetItemIndex(0);
        SetupValueEditor(false);
    }
}

// Builds the body page's field box in the way BuildHeadFieldList does for the head. It differs in
// that the data set need not be open, numbers of three digits count as well, all stored fields of
// ATTACH are offered and no sort list is filled.
void TQBEForm::BuildBodyFieldList() {
    if (!BodyDataSet || !cboField2) return;
    std::vector<std::string> entries;
    for (std::string e : SplitSelectList(BodySelectList)) {
        size_t eq = e.find('=');
        std::string part = Trim(eq == std::string::npos ? e : e.substr(0, eq));
        if (!part.empty() && part.find(' ') == std::string::npos)
            e = (eq == std::string::npos ? std::string() : Trim(e.substr(eq + 1))) + " " + part;
        entries.push_back(e);
    }
    TStringList main, system;
    std::vector<std::string> systemNames;
    BodyFieldNames.Clear();
    const bool attach = SameText(BodyTable, "ATTACH");
    auto label = [&](TField* f) {
        std::string l = PadLabel(Trim(f->DisplayLabel()), LabelWidth);
        if (QwConverter) l = QwConverter->RevertByDataMode(OleVariant(l)).AsString();
        return l;
    };
    for (int i = 0; i < BodyDataSet->FieldCount(); ++i) {
        TField* f = BodyDataSet->Fields()[i];
        // Nested data sets have no single value to compare with.
        if (f->FieldKind() != fkData || f->DataType() == TFieldType::ftDataSet) continue;
        const std::string name = f->FieldName();
        if (IsSystemField(name)) {
            system.Add(label(f) + "\t" + name);
            systemNames.push_back(name);
            continue;
        }
        if ((EndsInPositiveNumber(name, true) && f->Visible()) || attach) {
            main.Add(label(f) + "\t" + name);
            BodyFieldNames.Add(name);
            continue;
        }
        if (!f->Visible() || entries.empty()) continue;
        std::string expr;
        bool found = false;
        for (const std::string& e : entries) {
            if (e.find(name) == std::string::npos) continue;
            found = true;
            if (UpperCase(e).find("SELECT") != std::string::npos) break;   // never a sub-select as an expression
            size_t at = e.find(" " + name);
            expr = Trim(at == std::string::npos ? e : e.substr(0, at));
            break;
        }
        // The name was found, but in a sub-select or without an expression in front, so the field
        // is left out. A name that no entry contains is offered as a plain column instead.
        if (found && expr.empty()) continue;
        if (!found) expr = name;
        main.Add(label(f) + "\t" + expr);
        BodyFieldNames.Add(name);
    }
    // As on the head page, the names have to stay in the order of the box's items.
    for (const std::string& n : systemNames) BodyFieldNames.Add(n);
    for (int i = 0; i < system.Count(); ++i) main.Add(system.Strings(i));
    // The form was converted before this list existed, so its items are converted one by one here.
    // If the form is still to be converted, they are left for that pass.
    if (IsTranslated && QwConverter) {
        for (int i = 0; i < main.Count(); ++i)
            main.SetStrings(i, QwConverter->ConvertByDisplayMode(OleVariant(main.Strings(i))).AsString());
    }
    cboField2->SetItems(&main);
    if (cboField2->Items()->Count() > 0) {
        cboField2->SetItemIndex(0);
        SetupValueEditor(true);
    }
}

// ---- value editors and lines of the advanced and body pages ----

void TQBEForm::cboFieldChange(TObject*) { SetupValueEditor(false); }
void TQBEForm::cboField2Change(TObject*) { SetupValueEditor(true); }

// Gives each value editor a data set in memory with one text field, so the bound editors can use
// field masks and handlers without touching the screen's data.
void TQBEForm::MakeScratchData() {
    for (TClientDataSet* ds : {cdsTemp, cdsTemp2}) {
        if (!ds) continue;
        // The field definitions are replaced, so a data set left open by the form is closed first.
        if (ds->Active()) ds->Close();
        ds->FieldDefs().Clear();
        ds->FieldDefs().Add("QBE", TFieldType::ftString, 255);
        ds->CreateDataSet();
        // The one scratch record stays in edit for the dialog's life.
        ds->Append();
    }
}

namespace {

// Blank, or nothing but the separators of a date: an emptied date editor.
bool OnlySeparators(const std::string& Text) {
    // Text without any characters passes too, so an empty editor counts as emptied.
    for (char c : Text)
        if (c != ' ' && c != '/' && c != '-' && c != '.' && c != '_') return false;
    return true;
}

}  // namespace

// Fits the value editor of the advanced or body page to the field chosen in its box. Everything is
// first set back to a plain text editor, then mask, check box or pick list are added for the new
// field. Both pages share the code through Body.
void TQBEForm::SetupValueEditor(bool Body) {
    TComboBox* field = Body ? cboField2 : cboField;
    TwwDBComboBox* value = Body ? cboValue2 : cboValue;
    TFDbCheckBox* check = Body ? ckbValue2 : ckbValue;
    TClientDataSet* scratch = Body ? cdsTemp2 : cdsTemp;
    TDataSet* ds = Body ? BodyDataSet : HeadDataSet;
    const TStringList& names = Body ? BodyFieldNames : HeadFieldNames;
    if (!field || !value) return;
    TField* qbe = scratch && scratch->Active() ? scratch->FindField("QBE") : nullptr;
    if (qbe) {
        // Handlers off first: the old field's validation must not judge the emptied value.
        qbe->OnSetText = {};
        qbe->OnGetText = {};
        qbe->OnValidate = {};
        qbe->SetEditMask("");
        qbe->Clear();
    }
    // The former field's items, style and number mark are removed here, since the branches below
    // set only what their own field needs.
    value->Items()->Clear();
    value->SetMapList(false);
    value->SetStyle(csDropDown);
    value->SetTag(0);
    if (check) check->SetVisible(false);
    value->SetVisible(true);
    const int index = field->ItemIndex();
    // The index of the box leads to the field name through the parallel list. If no field is
    // found, the plain text editor remains.
    TField* f = ds && index >= 0 && index < names.Count() ? ds->FindField(names.Strings(index)) : nullptr;
    if (!f) return;
    // Tag 1 makes ValueKeyPress refuse keys that do not belong to a number.
    value->SetTag(IsAdvancedNumberType(f->DataType()) ? 1 : 0);
    TdmRadical* dm = HeadModule();
    // AdvancedLine converts no dates, so the scratch field takes over the module's own handlers
    // for the chosen kind of field. The body page uses the head's module as well.
    if (qbe && dm) {
        std::string mask;
        if (IsDateField(f)) {
            dm->DateFieldEditMask(mask);
            qbe->SetEditMask(mask);
            qbe->OnSetText = TFieldSetTextEvent(dm, &TdmRadical::DateFieldSetText);
            qbe->OnGetText = TFieldGetTextEvent(dm, &TdmRadical::DateFieldGetText);
            qbe->OnValidate = TFieldNotifyEvent(dm, &TdmRadical::DateFieldValidate);
        } else if (IsYMField(f)) {
            dm->YMFieldEditMask(mask);
            qbe->SetEditMask(mask);
            qbe->OnSetText = TFieldSetTextEvent(dm, &TdmRadical::YMFieldSetText);
            qbe->OnGetText = TFieldGetTextEvent(dm, &TdmRadical::YMFieldGetText);
            qbe->OnValidate = TFieldNotifyEvent(dm, &TdmRadical::YMFieldValidate);
        } else if (IsYearField(f)) {
            qbe->OnSetText = TFieldSetTextEvent(dm, &TdmRadical::YearFieldSetText);
            qbe->OnGetText = TFieldGetTextEvent(dm, &TdmRadical::YearFieldGetText);
        }
    }
    std::string on = "Y", off = "N";
    if (check && IsCheckBoxField(ds, f, &on, &off)) {
        // A control type that leaves out one of its values falls back to Y or N.
        check->SetValueChecked(on.empty() ? "Y" : on);
        check->SetValueUnchecked(off.empty() ? "N" : off);
        // What the box shows is what "添加" adds: unchecked stands for the unchecked value.
        if (qbe) qbe->SetAsString(SplitCheckValues(check->ValueUnchecked()).front());
        // The check box takes the place of the combo box. Returning here keeps the pick list code
        // from changing the hidden editor.
        value->SetVisible(false);
        check->SetVisible(true);
        return;
    }
    // Takes over the list of the combo box the user knows from the screen, including the flag for
    // mapped items.
    if (TwwDBCustomComboBox* combo = ScreenComboFor(OwnerScreen(), ds, f)) {
        value->SetStyle(combo->Style());
        value->SetMapList(combo->MapList());
        value->SetItems(combo->Items());
    }
}

// An emptied masked editor still shows its separators, such as those of a blank date. Setting the
// field to null lets ValueText return an empty text, and AssignLine then refuses the line.
void TQBEForm::ValueExit(TObject* Sender) {
    auto* value = dynamic_cast<TwwDBComboBox*>(Sender);
    TField* qbe = value ? value->Field() : nullptr;
    if (!qbe || qbe->EditMask().empty() || !OnlySeparators(value->Text())) return;
    qbe->Clear();
}

// Reads the scratch record and not the editor, so the editor must have written its text before the
// call.
std::string TQBEForm::ValueText(bool Body) const {
    TClientDataSet* scratch = Body ? cdsTemp2 : cdsTemp;
    TField* qbe = scratch && scratch->Active() ? scratch->FindField("QBE") : nullptr;
    return qbe && !qbe->IsNull() ? qbe->AsString() : std::string();
}

// Adds one condition line to the memo of the advanced or body page. The value goes from the editor
// to the scratch record, from there through AdvancedLine to a text, and then gets its connector.
void TQBEForm::AssignLine(bool Body) {
    TComboBox* field = Body ? cboField2 : cboField;
    TComboBox* ops = Body ? CbOperator2 : CbOperator;
    TwwDBComboBox* value = Body ? cboValue2 : cboValue;
    TFDbCheckBox* check = Body ? ckbValue2 : ckbValue;
    TBitBtn* assign = Body ? BbAssign2 : BbAssign;
    TMemo* memo = Body ? Memo2 : Memo1;
    TRadioGroup* logic = Body ? rgLogic2 : rgLogic;
    TDataSet* ds = Body ? BodyDataSet : HeadDataSet;
    const TStringList& names = Body ? BodyFieldNames : HeadFieldNames;
    if (!field || !ops || !memo || !ds) return;
    // Leaving the editor writes it into the scratch record; an editor that keeps the focus adds nothing.
    TWinControl* active = ActiveControl();
    if (active && (active == value || active == check)) {
        // Moving the focus makes the editor leave and write its text. Without a button that can
        // take the focus it is removed altogether.
        if (assign && assign->CanFocus()) assign->SetFocus();
        else SetActiveControl(nullptr);
        // The editor has kept the focus because it did not accept its text, so no line is made
        // from an old value.
        if (ActiveControl() == active) return;
    } else {
        // An editor without the focus gets no leave event now, so it is told to write its text
        // directly.
        if (value && value->Visible()) value->DataLink().UpdateRecord();
        if (check && check->Visible()) check->DataLink().UpdateRecord();
    }
    const int index = field->ItemIndex();
    TField* f = index >= 0 && index < names.Count() ? ds->FindField(names.Strings(index)) : nullptr;
    if (!f) return;
    const std::string v = ValueText(Body);
    std::string line;
    if (v.empty() || !AdvancedLine(Body ? BodyTable : TableName, Body ? BodySelectList : SelectList, f->FieldName(),
                                   AfterTab(field->Items()->Strings(index)), f->DataType(), ops->ItemIndex(), v,
                                   OwnerScreen() ? OwnerScreen()->SqlType : 0, line)) {
        // A missing value, an unfit number and an operator that cannot be used all end in the same
        // message, and the cursor returns to the value.
        MessageDlg(MessageLine(0), mtError, MsgButtons({mbOK}));
        if (value && value->Visible() && value->CanFocus()) value->SetFocus();
        return;
    }
    // From the second line on the connector stands in front of the line, unlike in the grid, where
    // it follows the row.
    if (memo->Lines()->Count() > 0) line = "  " + std::string(logic && logic->ItemIndex() == 1 ? "OR" : "AND") + " " + line;
    memo->Lines()->Add(line);
    if (logic) logic->SetEnabled(memo->Lines()->Count() > 0);
}

void TQBEForm::BbAssignClick(TObject*) { AssignLine(false); }
void TQBEForm::BbAssign2Click(TObject*) { AssignLine(true); }

// The memo is empty again, so the next line is a first line and the connector choice is disabled.
void TQBEForm::BBClearClick(TObject*) {
    if (Memo1) Memo1->Lines()->Clear();
    if (rgLogic) rgLogic->SetEnabled(false);
}

void TQBEForm::BBClear2Click(TObject*) {
    if (Memo2) Memo2->Lines()->Clear();
    if (rgLogic2) rgLogic2->SetEnabled(false);
}

// Filters the keys of number fields only, which SetupValueEditor marks with Tag 1. Key 8 is
// backspace and passes; setting Key to 0 swallows the key.
void TQBEForm::ValueKeyPress(TObject* Sender, TKeyChar& Key) {
    auto* value = dynamic_cast<TwwDBComboBox*>(Sender);
    if (!value || value->Tag() != 1 || Key == 8) return;
    const bool digit = Key >= '0' && Key <= '9';
    const bool minus = Key == '-';
    // One point is let through, but a minus is accepted at any place. A text such as 1-2 can
    // therefore be typed and is refused later by QBENumberText.
    const bool point = Key == '.' && value->Text().find('.') == std::string::npos;
    if (!digit && !minus && !point) Key = 0;
}

// Only digits and backspace are accepted, so no sign can be typed into the row limit.
void TQBEForm::cbTopRowKeyPress(TObject*, TKeyChar& Key) {
    if (Key != 8 && !(Key >= '0' && Key <= '9')) Key = 0;
}

// ---- sort list ----

void TQBEForm::ListBox1DblClick(TObject*) {
    // Serves the double click and the button beside the list alike, so it handles several selected
    // fields at once.
    if (!ListBox1 || !ListBox2) return;
    for (int i = 0; i < ListBox1->Items()->Count(); ++i) {
        // The item with the cursor counts even if it is not selected.
        if (!ListBox1->Selected(i) && i != ListBox1->ItemIndex()) continue;
        const std::string item = ListBox1->Items()->Strings(i);
        // A field can stand in the sort list once only, as a column sorted twice makes no sense.
        if (ListBox2->Items()->IndexOf(item) < 0) ListBox2->Items()->Add(item);
    }
}

void TQBEForm::ListBox2DblClick(TObject*) {
    if (!ListBox2) return;
    const int i = ListBox2->ItemIndex();
    if (i >= 0 && i < ListBox2->Items()->Count()) ListBox2->Items()->Delete(i);
}

// Remembers the item under the left button as the start of a drag; -1 means that there is none.
void TQBEForm::ListBox2MouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    dragFrom_ = Button == mbLeft && ListBox2 ? ListBox2->ItemAtPos({X, Y}, true) : -1;
}

void TQBEForm::ListBox2MouseUp(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    // The start is taken and cleared before any return, so a later release without its own press
    // moves nothing.
    const int from = dragFrom_;
    dragFrom_ = -1;
    if (Button != mbLeft || !ListBox2 || from < 0) return;
    // A release below the last item moves the dragged item to the end.
    const int to = QBEDropIndex(from, ListBox2->ItemAtPos({X, Y}, true), ListBox2->Items()->Count());
    if (to < 0 || to == from) return;
    // The check mark is the item's object and moves with it.
    ListBox2->Items()->Move(from, to);
    ListBox2->SetItemIndex(to);
}

void TQBEForm::ListBoxMouseMove(TObject* Sender, TShiftState, int X, int Y) {
    auto* list = dynamic_cast<TFCheckListBox*>(Sender);
    if (!list) return;
    const int index = list->ItemAtPos({X, Y}, true);
    // While the pointer stays on the item whose hint is showing, nothing happens; hiding and
    // showing it again at every move would make it flicker.
    if (list == hintList_ && index == HintIndex && index >= 0) return;
    HideSortHint();
    if (index >= 0) ShowSortHint(list, index);
}

void TQBEForm::TabSheet2MouseMove(TObject*, TShiftState, int, int) { HideSortHint(); }

void TQBEForm::ShowSortHint(TFCheckListBox* List, int Index) {
    if (!List || Index < 0 || Index >= List->Items()->Count()) return;
    std::string text = List->Items()->Strings(Index);
    // The tab between label and expression becomes a blank, both for measuring and for showing.
    std::replace(text.begin(), text.end(), '\t', ' ');
    TCanvas* canvas = List->Canvas();
    canvas->Font.Assign(List->Font());
    const int width = canvas->TextWidth(text);
    const TRect item = List->ItemRect(Index);
    // An item that fits into the list needs no hint. The members then stay cleared, and the next
    // move checks the item again.
    if (width <= item.Width()) return;
    // The hint is a top-level window, so the item's position has to be turned from list into
    // screen coordinates.
    const QPoint origin = List->List()->viewport()->mapToGlobal(QPoint(item.Left, item.Top));
    const TRect onScreen{origin.x(), origin.y(), origin.x() + item.Width(), origin.y() + item.Height()};
    std::string ui;
    GetUICodePage(ui);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int desktop = screen ? screen->geometry().width() : 0;
    const TRect r = QBEHintRect(onScreen, width, canvas->TextHeight(text), desktop, ui == "437" ? 4 : 0);
    if (!hintWindow_) {
        // Made when it is first needed and then reused. It has no Qt parent, so hintWindow_ alone
        // owns it and the destructor frees it.
        hintWindow_ = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        hintWindow_->setObjectName("HintWindow");
        hintWindow_->setAutoFillBackground(true);
        hintWindow_->setFrameStyle(QFrame::Box | QFrame::Plain);
    }
    // Colours and font are set at each showing, since the one window serves both lists.
    QPalette pal = hintWindow_->palette();
    pal.setColor(QPalette::Window, ToQColor(TColor(0xDDFFFF)));
    pal.setColor(QPalette::WindowText, ToQColor(List->Font()->Color()));
    hintWindow_->setPalette(pal);
    hintWindow_->setFont(ToQFont(*List->Font()));
    hintWindow_->setText(QString::fromStdString(text));
    hintWindow_->setGeometry(r.Left, r.Top, r.Width(), r.Height());
    hintWindow_->show();
    // ListBoxMouseMove compares with these two to see whether the hint already belongs to the item
    // under the pointer.
    hintList_ = List;
    HintIndex = Index;
}

void TQBEForm::HideSortHint() {
    if (hintWindow_) hintWindow_->hide();
    hintList_ = nullptr;
    HintIndex = -1;
}

// The background is filled before the index is checked, so that a box without a choice is painted
// empty as well.
void TQBEForm::cboFieldDrawItem(TWinControl* Control, int Index, const TRect& Rect, TOwnerDrawState) {
    auto* box = dynamic_cast<TComboBox*>(Control);
    if (!box) return;
    TCanvas* canvas = box->Canvas();
    canvas->FillRect(Rect);
    if (Index < 0 || Index >= box->Items()->Count()) return;
    TRect r{Rect.Left + 2, Rect.Top, Rect.Right, Rect.Bottom};
    // Tabs expanded at the dialog's tab stop (6 characters, 10 for the wider labels).
    canvas->DrawText(box->Items()->Strings(Index), r, static_cast<unsigned>(DrawTabFormat + 704));
}

// Once rows have been removed the positions in the grid have changed, so this turn of the wheel is
// used up and does not scroll too.
void TQBEForm::sg1MouseWheel(TObject*, TShiftState, int, const TPoint&, bool& Handled) {
    if (RemoveEmptyRows() > 0) Handled = true;
}

// ---- condition grid ----

void TQBEForm::sg1ComboBoxClick(TObject*) {
    if (!sg1 || sg1->Col() != 0) return;
    // Choosing the same field again keeps the value already typed; only a different field clears
    // and refits the cell.
    if (Trim(sg1->Cells(0, sg1->Row())) == LastFieldLabel) return;
    PrepareValueCell(sg1->Row());
}

void TQBEForm::sg1SelectCell(TObject*, int ACol, int ARow, bool&) {
    if (!sg1 || ARow < 1) return;
    // Entering a row fills in the first operator and "AND", so a user who only gives a field and a
    // value still gets a complete condition.
    if (IsBlank(sg1->Cells(1, ARow))) sg1->SetCells(1, ARow, operatorLabels_.empty() ? kQBEOperators[0].Label : operatorLabels_[0]);
    if (IsBlank(sg1->Cells(3, ARow))) sg1->SetCells(3, ARow, kConnectors[0]);
    const TRecordInfo* info = RecordInfos.FindByLabel(Trim(sg1->Cells(0, ARow)));
    // The numeric flag follows the row of the cell entered, whatever its column.
    sg1->SetTag(info && FieldTypeKind(info->FieldType) == 0 && info->PickList->Count() == 0 ? 1 : 0);
    // Remembers the field before it can be changed, for the comparison in sg1ComboBoxClick.
    if (ACol == 0) LastFieldLabel = Trim(sg1->Cells(0, ARow));
}

void TQBEForm::sg1KeyPress(TObject*, TKeyChar& Key) {
    // Works only on the value column of a row that sg1SelectCell has marked as numeric. Control
    // keys pass, so copying, pasting and leaving the cell still work.
    if (!sg1 || sg1->Tag() != 1 || sg1->Col() != 2 || Key == 8 || Key < 32) return;
    // Digits, point and minus; commas for the lists of "存在于".
    if (!((Key >= '0' && Key <= '9') || Key == '.' || Key == '-' || Key == ',')) Key = 0;
}

// Checks a value when its cell is left. Unfit text in a number cell is emptied without a message,
// while an invalid date is refused through Result and keeps the user in the cell.
void TQBEForm::sg1ValidateEdit(TObject*, int ACol, int ARow, bool& Result) {
    if (!sg1 || ACol != 2 || ARow < 1) return;
    const std::string text = sg1->Cells(ACol, ARow);
    const TRecordInfo* info = RecordInfos.FindByLabel(Trim(sg1->Cells(0, ARow)));
    if (sg1->GetAlignCell(ACol, ARow) == TMyAlign::alRight) {
        std::string number;
        // Text with a comma stays, since it may be a list for the IN operator; RowCondition checks
        // its pieces later.
        if (!IsBlank(text) && !QBENumberText(text, number) && text.find(',') == std::string::npos) sg1->SetCells(ACol, ARow, "");
        return;
    }
    if (!info) return;
    std::string stripped;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c))) stripped += c;
    // A mask without a single digit is an empty date and may be left.
    if (stripped.empty()) return;
    TfrmSingle* screen = OwnerScreen();
    TdmRadical* dm = HeadModule();
    // The module's date format comes first, then the screen's; with neither of them it is kind 1
    // with "/".
    const TDateFormatKind kind = dm ? dm->DateFormatKind : screen ? screen->DateFormatKind : 1;
    const std::string sep = dm ? dm->DateSeparator : screen ? screen->DateSeparator : "/";
    if (info->MaskKind == TQBEMaskKind::Date) {
        if (!IsValidYMD(DateStrToYMD(text, kind, sep))) {
            // The flag tells TakeFocusOffGrid about the refusal, so that DoCondition does not go
            // on with an invalid date.
            gridRefused_ = true;
            MessageDlg(MessageLine(6), mtError, MsgButtons({mbOK}));
            Result = false;
        }
    } else if (info->MaskKind == TQBEMaskKind::YearMonth) {
        if (!IsValidYM(YearMonthToStorage(text, kind, sep))) {
            gridRefused_ = true;
            MessageDlg(MessageLine(7), mtError, MsgButtons({mbOK}));
            Result = false;
        }
    }
}

// A row counts as empty if it has no field, whatever its other cells hold. The callers use the
// number returned to decide whether the grid has changed under the user's key or wheel.
int TQBEForm::RemoveEmptyRows() {
    if (!sg1) return 0;
    int removed = 0;
    // Runs from the bottom up, so deleting a row does not shift the rows still to be looked at.
    for (int r = sg1->RowCount() - 1; r >= 1; --r) {
        if (!IsBlank(sg1->Cells(0, r))) continue;
        if (sg1->RowCount() > 2) {
            sg1->DeleteRow(r);
            ++removed;
        } else {
            // The only data row is emptied and not deleted. It counts only if it held something;
            // otherwise each arrow key on an empty grid would report a change and be swallowed.
            bool any = false;
            for (int c = 0; c < sg1->ColCount(); ++c) {
                any = any || !sg1->Cells(c, r).empty();
                sg1->SetCells(c, r, "");
            }
            if (any) ++removed;
        }
    }
    return removed;
}

// Returns the index of the row that the key may add, or -1. The heading is row 0, so the row count
// is also the next free index: with a heading and two rows the new row is 3.
int TQBEForm::NewRowIndex(WORD Key) const {
    if (!sg1 || RecordInfos.Count() == 0) return -1;
    // No new row while one without a field is still waiting to be filled.
    for (int r = 1; r < sg1->RowCount(); ++r)
        if (IsBlank(sg1->Cells(0, r))) return -1;
    if ((Key != VK_RETURN && Key != VK_DOWN) || sg1->Row() != sg1->RowCount() - 1) return -1;
    // With a single data row the operator and connector must be there too, since the prefilled row
    // may not have been entered yet.
    if (sg1->RowCount() == 2 && (IsBlank(sg1->Cells(1, 1)) || IsBlank(sg1->Cells(3, 1)))) return -1;
    return sg1->RowCount();
}

void TQBEForm::sg1KeyDown(TObject*, WORD& Key, TShiftState Shift) {
    if (!sg1) return;
    if (Key == VK_UP || Key == VK_DOWN) {
        // The arrow key is used up if rows have gone, because the row it was aimed at may have
        // moved.
        if (RemoveEmptyRows() > 0) {
            Key = 0;
            return;
        }
    }
    // Ctrl+Delete removes the current row. The only data row is emptied instead, with its cell
    // editors reset, so the grid keeps a row to type in.
    if (Key == VK_DELETE && (Shift & ssCtrl)) {
        const int row = sg1->Row();
        if (sg1->RowCount() > 2) {
            sg1->DeleteRow(row);
        } else {
            for (int c = 0; c < sg1->ColCount(); ++c) {
                sg1->SetCells(c, row, "");
                sg1->ResetCell(c, row);
            }
            LastFieldLabel.clear();
        }
        Key = 0;
        return;
    }
    // Down on the last row adds a row if NewRowIndex allows it. The key is used up either way.
    if (Key == VK_DOWN && sg1->Row() == sg1->RowCount() - 1) {
        const int row = NewRowIndex(Key);
        if (row >= 0) {
            sg1->SetRowCount(row + 1);
            sg1->SetCells(1, row, operatorLabels_.empty() ? kQBEOperators[0].Label : operatorLabels_[0]);
            sg1->SetCells(3, row, kConnectors[0]);
            sg1->SetRow(row);
        }
        Key = 0;
        return;
    }
    if (Key == VK_RETURN && sg1->Col() == sg1->ColCount() - 1) {
        // Only tells the grid where to go from the last column: on to a new row if one is allowed,
        // else lc_first. Key is not cleared, so the grid still gets the Enter.
        sg1->AfterLastCellEdit = NewRowIndex(Key) >= 0 ? lc_newcolrow : lc_first;
        return;
    }
    if (Key == VK_ESCAPE) {
        Key = 0;
        // The result ends a modal dialog. One that is not modal would not react to it and is
        // closed directly.
        SetModalResult(mrCancel);
        if (!Modal()) Close();
    }
}

void TQBEForm::sg1MouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) {
    if (!sg1) return;
    int col = -1, row = -1;
    sg1->MouseToCell(X, Y, col, row);
    // Empty rows go once the user clicks into a filled row. A click on the field column or on an
    // empty row leaves them, so that a field can still be chosen there.
    if (row >= 1 && col > 0 && !IsBlank(sg1->Cells(0, row))) RemoveEmptyRows();
}

// Colours odd and even data rows differently and leaves the heading as it is.
void TQBEForm::sg1CalcCellColors(TObject*, int, int ARow, const TRect&, TGridDrawState, TFont* AFont, TBrush* ABrush) {
    if (ARow < 1) return;
    if (ABrush) ABrush->SetColor(ARow % 2 == 1 ? TColor(0xECFFFB) : TColor(0xE7F9CE));
    if (AFont) AFont->SetColor(clBlack);
}

// Cells that hold nothing but blanks become truly empty; cells with text are not touched.
void TQBEForm::ClearBlankValues() {
    if (!sg1) return;
    for (int r = 1; r < sg1->RowCount(); ++r)
        if (!sg1->Cells(2, r).empty() && IsBlank(sg1->Cells(2, r))) sg1->SetCells(2, r, "");
}

void TQBEForm::GridCondition(std::string& Where) const {
    TfrmSingle* screen = OwnerScreen();
    TdmRadical* dm = HeadModule();
    // The screen's date format comes first, then the module's, and kind 1 with "/" is the last
    // resort. An empty separator on the screen counts as missing, since DateTextToYMD could read
    // no date without one.
    const TDateFormatKind kind = screen ? screen->DateFormatKind : dm ? dm->DateFormatKind : 1;
    const std::string sep = screen && !screen->DateSeparator.empty() ? screen->DateSeparator : dm ? dm->DateSeparator : "/";
    Where = TQBEGridConditions(RecordInfos, operatorLabels_, kind, sep).GridCondition(GridRows());
}

// ---- the condition ----

namespace {

// Walks up the parents, so the editor inside a grid cell counts as standing on the grid. Without a
// control the result is false.
bool StandsOnControl(const TControl* control, const TControl* parent) {
    for (const TControl* c = control; c; c = c->Parent())
        if (c == parent) return true;
    return false;
}

}  // namespace

// Makes the open cell editor hand over its text and reports whether the grid let go. It has to run
// before the rows are read, or the value being typed would be missing from the condition.
bool TQBEForm::TakeFocusOffGrid(TWinControl* Target) {
    if (!sg1) return true;
    gridRefused_ = false;
    const bool inGrid = StandsOnControl(ActiveControl(), sg1);
    if (Target && Target->CanFocus()) {
        Target->SetFocus();
    } else if (inGrid) {
        // Moving the focus to OK makes the grid check the cell as if the user had left it.
        if (BBOK && BBOK->CanFocus()) BBOK->SetFocus();
        else SetActiveControl(nullptr);
    }
    if (!inGrid && sg1->InplaceEditor() && sg1->InplaceEditor()->Visible() && sg1->EditorMode()) {
        // Not focused (a hidden dialog): the editor's text counts as typed and is checked as on leaving.
        const int c = sg1->InplaceCol(), r = sg1->InplaceRow();
        if (c >= 0 && r >= 0) {
            // sg1ValidateEdit reads the cell and not the editor, so the text is put there first.
            if (sg1->InplaceEditor()->Text() != sg1->Cells(c, r)) sg1->SetEditText(c, r, sg1->InplaceEditor()->Text());
            bool ok = true;
            sg1ValidateEdit(sg1, c, r, ok);
        }
    }
    // There are two signs of a refusal: the flag set with the message, and a focus that is still
    // inside the grid.
    return !gridRefused_ && !StandsOnControl(ActiveControl(), sg1);
}

// Turns the active page into the stored condition and sort order. Only that page counts: lines on
// the advanced page have no effect while the grid page is in front, and the reverse.
void TQBEForm::DoCondition() {
    const int page = ActivePageIndex();
    if (page == 0) {
        // A cell editor that refuses to let go keeps the dialog open and the last condition as it was.
        if (!TakeFocusOffGrid()) {
            // Takes back the result that the OK button has set, which keeps a modal dialog open.
            SetModalResult(mrNone);
            return;
        }
        GridCondition(HeadWhere);
        // The grid page has no sort list. Execute then sorts by the key fields, and an order from
        // an earlier search must not remain.
        OrderByTextValue.clear();
        BodyApplied = false;
        return;
    }
    if (BodyChecked()) {
        HeadWhere = Trim(Memo1 ? Memo1->Text() : std::string());
        BodyWhere = Trim(Memo2 ? Memo2->Text() : std::string());
        TfrmSingle* screen = OwnerScreen();
        // Two dots leave the owner between database and table open, so a database named DB gives
        // the prefix "DB..".
        const std::string prefix = screen && !screen->NoDatabasePrefix ? screen->DatabaseName + ".." : std::string();
        HeadBodyWhere = HeadBodyCondition(HeadWhere, BodyWhere, TableName, KeyFields, BodyTable, BodyKeyFields, prefix, ExtraFrom);
        BodyApplied = true;
    } else {
        HeadWhere.clear();
        // The lines already carry their connectors, so they only need to be put one after the
        // other.
        for (const std::string& line : AdvancedLines()) HeadWhere += line + "\r\n";
        BodyApplied = false;
    }
    OrderByTextValue = SortOrderText(SortItems(), SelectList, TableName);
}

void TQBEForm::DoConditionClick(TObject*) { DoCondition(); }

// BodyApplied tells which text the last DoCondition produced; the current state of the check box
// is not asked.
std::string TQBEForm::ResultWhere() const { return BodyApplied ? HeadBodyWhere : HeadWhere; }

std::string TQBEForm::GetWhere() const { return ResultWhere(); }

// Without a converter the text is returned as it is.
std::string TQBEForm::Reverted(const std::string& Text) const {
    return QwConverter ? QwConverter->RevertByDisplayMode(OleVariant(Text)).AsString() : Text;
}

// The condition itself is not built here: the handler registered as DoCondition has to run before
// the dialog closes with OK. After a cancel both parameters keep their old values.
bool TQBEForm::Execute(std::string& Where, std::string& OrderBy) {
    if (ShowModal() != mrOk) return false;
    // A search without a sort order of its own is sorted by the key fields.
    OrderBy = IsBlank(OrderByTextValue) ? KeyFields : OrderByTextValue;
    Where = Reverted(ResultWhere());
    return true;
}

// Gives the condition without showing or closing the dialog. Unlike Execute it leaves an empty
// order empty. If the grid refuses to let go of a cell, the condition and order of the last
// successful call are returned.
void TQBEForm::ApplyCondition(std::string& Where, std::string& OrderBy) {
    DoCondition();
    Where = Reverted(ResultWhere());
    OrderBy = OrderByTextValue;
}

void TQBEForm::LoadScheme(int ActivePage, const std::string& Condition) {
    if (schemePanel_) schemePanel_->LoadScheme(ActivePage, Condition);
}

// Shows a row limit in the box. Depending on the build feature only the text changes, or the
// number also becomes an item of the list.
void TQBEForm::SetTopRow(int Rows) {
    if (!cbTopRow) return;
    const std::string text = IntToStr(Rows);
    if (!BuildFeatures().TopRowAddsToList) {
        // The older box only takes the text; its list stays as the form has it.
        if (StrToIntDef(Trim(cbTopRow->Text()), 0) != Rows) cbTopRow->SetText(text);
        return;
    }
    int i = cbTopRow->Items()->IndexOf(text);
    if (i < 0) {
        // A number that the list lacks goes in at the top, so that it can be selected by index
        // like the others.
        cbTopRow->Items()->Insert(0, text);
        i = 0;
    }
    cbTopRow->SetItemIndex(i);
    cbTopRow->SetText(text);
}

// An empty box or text that is no number counts as 500 rows.
int TQBEForm::GetTopRow() const { return cbTopRow ? StrToIntDef(Trim(cbTopRow->Text()), 500) : 500; }

// ---- the pages' texts ----

std::string TQBEForm::RowLimitText() const { return cbTopRow ? cbTopRow->Text() : std::string(); }

// Text that is no number, or a negative one, leaves the limit as it was.
void TQBEForm::SetRowLimitText(const std::string& Text) {
    int rows = 0;
    if (TryStrToInt(Trim(Text), rows) && rows >= 0) SetTopRow(rows);
}

// Returns all data rows, incomplete ones included; RowCondition later decides which of them count.
std::vector<TQBEGridRow> TQBEForm::GridRows() const {
    std::vector<TQBEGridRow> rows;
    if (!sg1) return rows;
    for (int r = 1; r < sg1->RowCount(); ++r)
        rows.push_back({sg1->Cells(0, r), sg1->Cells(1, r), sg1->GetCellText(2, r), sg1->Cells(3, r)});
    return rows;
}

// Replaces the grid's rows, and is the counterpart of GridRows.
void TQBEForm::SetGridRows(const std::vector<TQBEGridRow>& Rows) {
    if (!sg1) return;
    for (int c = 0; c < sg1->ColCount(); ++c) {
        sg1->SetCells(c, 1, "");
        sg1->ResetCell(c, 1);
    }
    // One row for the heading and at least one for data, even if no rows are given.
    sg1->SetRowCount(std::max<int>(2, static_cast<int>(Rows.size()) + 1));
    for (size_t i = 0; i < Rows.size(); ++i) {
        const int r = static_cast<int>(i) + 1;
        sg1->SetCells(0, r, Rows[i].Field);
        // Needs the field label in column 0 and clears the value cell, so it stands after the
        // first and before the other cells are written.
        PrepareValueCell(r);
        sg1->SetCells(1, r, Rows[i].Operator);
        sg1->SetCells(2, r, Rows[i].Value);
        sg1->SetCells(3, r, Rows[i].Connector);
    }
    // No field counts as the last one chosen now, so the next choice in any row refits its value
    // cell.
    LastFieldLabel.clear();
    if (BuildFeatures().SchemeClearsBlankValues) ClearBlankValues();
}

std::vector<std::string> TQBEForm::AdvancedLines() const {
    std::vector<std::string> lines;
    if (Memo1)
        for (int i = 0; i < Memo1->Lines()->Count(); ++i) lines.push_back(Memo1->Lines()->Strings(i));
    return lines;
}

// Restored lines count like added ones: the connector choice is enabled as soon as there is a line
// for the next one to follow.
void TQBEForm::SetAdvancedLines(const std::vector<std::string>& Lines) {
    if (!Memo1) return;
    Memo1->Lines()->Clear();
    for (const std::string& l : Lines) Memo1->Lines()->Add(l);
    if (rgLogic) rgLogic->SetEnabled(Memo1->Lines()->Count() > 0);
}

// The check mark of a sort item means descending.
std::vector<TQBESortItem> TQBEForm::SortItems() const {
    std::vector<TQBESortItem> items;
    if (!ListBox2) return items;
    for (int i = 0; i < ListBox2->Items()->Count(); ++i) items.push_back({ListBox2->Items()->Strings(i), ListBox2->GetChecked(i)});
    return items;
}

void TQBEForm::SetSortItems(const std::vector<TQBESortItem>& Items) {
    if (!ListBox2) return;
    ListBox2->Items()->Clear();
    for (const TQBESortItem& item : Items) {
        ListBox2->Items()->Add(item.Text);
        // The mark can be set only after the item exists, so it is addressed as the last one.
        ListBox2->SetChecked(ListBox2->Items()->Count() - 1, item.Descending);
    }
}

std::vector<std::string> TQBEForm::BodyLines() const {
    std::vector<std::string> lines;
    if (Memo2)
        for (int i = 0; i < Memo2->Lines()->Count(); ++i) lines.push_back(Memo2->Lines()->Strings(i));
    return lines;
}

// Works as SetAdvancedLines does, for the body page and its own connector choice.
void TQBEForm::SetBodyLines(const std::vector<std::string>& Lines) {
    if (!Memo2) return;
    Memo2->Lines()->Clear();
    for (const std::string& l : Lines) Memo2->Lines()->Add(l);
    if (rgLogic2) rgLogic2->SetEnabled(Memo2->Lines()->Count() > 0);
}

// 0 is the grid page, 1 the advanced and 2 the body page. Without a page control the result is 0,
// and DoCondition then reads the grid.
int TQBEForm::ActivePageIndex() const {
    if (!ExtPageControl1) return 0;
    TTabSheet* page = ExtPageControl1->ActivePage();
    return page == TabSheet3 ? 2 : page == TabSheet2 ? 1 : 0;
}

void TQBEForm::SetActivePageIndex(int Index) {
    if (!ExtPageControl1) return;
    TTabSheet* page = Index == 2 ? TabSheet3 : Index == 1 ? TabSheet2 : TabSheet1;
    // The body tab may be hidden at this point and has to be visible before it can become the
    // active page.
    if (page == TabSheet3 && TabSheet3) TabSheet3->SetTabVisible(true);
    if (page) ExtPageControl1->SetActivePage(page);
    UpdateDefaultButton();
}

bool TQBEForm::BodyChecked() const { return chkBody && chkBody->Checked(); }

// Sets the tab's visibility itself, so the page follows even if setting the check mark in code
// raises no click.
void TQBEForm::SetBodyChecked(bool Checked) {
    if (!chkBody) return;
    chkBody->SetChecked(Checked);
    if (TabSheet3) TabSheet3->SetTabVisible(Checked);
}

// ---- making and installing ----

ISingleQueryDialog* CreateQueryDialogFor(TfrmSingle& Screen) {
    // The screen becomes the dialog's owner, which is how OwnerScreen finds it again.
    auto* dialog = new TQBEForm(&Screen);
    try {
        dialog->AfterConstruction();
    } catch (...) {
        // If the second step of the creation fails, no caller holds the pointer yet, so the dialog
        // is freed before the exception goes on.
        delete dialog;
        throw;
    }
    return dialog;
}

// Registers the grid, check list and page control classes along with the factory, so that they are
// known by the time a first dialog is created.
void RegisterQueryDialog() {
    RegisterAligridClasses();
    RegisterChkListClasses();
    RegisterExtPageClasses();
    TfrmSingle::SetQueryDialogFactory(&CreateQueryDialogFor);
}

// Ties the names used in the form definition to members and handlers. The strings have to match
// the definition exactly, so renaming a member here must leave its string alone.
QW_REGISTER_CLASS(TQBEForm, TQWForm) {
    c.Field("Panel2", &TQBEForm::Panel2);
    c.Field("cbTopRow", &TQBEForm::cbTopRow);
    c.Field("pnlCondition", &TQBEForm::pnlCondition);
    c.Field("ExtPageControl1", &TQBEForm::ExtPageControl1);
    c.Field("TabSheet1", &TQBEForm::TabSheet1);
    c.Field("TabSheet2", &TQBEForm::TabSheet2);
    c.Field("TabSheet3", &TQBEForm::TabSheet3);
    c.Field("sg1", &TQBEForm::sg1);
    c.Field("moMsgLNG", &TQBEForm::moMsgLNG);
    c.Field("cboField", &TQBEForm::cboField);
    c.Field("CbOperator", &TQBEForm::CbOperator);
    c.Field("cboValue", &TQBEForm::cboValue);
    c.Field("ckbValue", &TQBEForm::ckbValue);
    c.Field("rgLogic", &TQBEForm::rgLogic);
    c.Field("BbAssign", &TQBEForm::BbAssign);
    c.Field("BBClear", &TQBEForm::BBClear);
    c.Field("Memo1", &TQBEForm::Memo1);
    c.Field("chkBody", &TQBEForm::chkBody);
    c.Field("ListBox1", &TQBEForm::ListBox1);
    c.Field("ListBox2", &TQBEForm::ListBox2);
    c.Field("SpeedButton1", &TQBEForm::SpeedButton1);
    c.Field("SpeedButton2", &TQBEForm::SpeedButton2);
    c.Field("cboField2", &TQBEForm::cboField2);
    c.Field("CbOperator2", &TQBEForm::CbOperator2);
    c.Field("cboValue2", &TQBEForm::cboValue2);
    c.Field("ckbValue2", &TQBEForm::ckbValue2);
    c.Field("rgLogic2", &TQBEForm::rgLogic2);
    c.Field("BbAssign2", &TQBEForm::BbAssign2);
    c.Field("BBClear2", &TQBEForm::BBClear2);
    c.Field("Memo2", &TQBEForm::Memo2);
    c.Field("BBOK", &TQBEForm::BBOK);
    c.Field("BBCancel", &TQBEForm::BBCancel);
    c.Field("cdsTemp", &TQBEForm::cdsTemp);
    c.Field("cdsTemp2", &TQBEForm::cdsTemp2);
    c.Field("dsTemp", &TQBEForm::dsTemp);
    c.Field("dsTemp2", &TQBEForm::dsTemp2);
    c.Handler("FormCreate", &TQBEForm::FormCreate);
    c.Handler("FormShow", &TQBEForm::FormShow);
    c.Handler("FormActivate", &TQBEForm::FormActivate);
    // The registered name differs from the method: it leads to DoConditionClick, which passes the
    // event on to DoCondition.
    c.Handler("DoCondition", &TQBEForm::DoConditionClick);
    c.Handler("ExtPageControl1Change", &TQBEForm::ExtPageControl1Change);
    c.Handler("sg1ComboBoxClick", &TQBEForm::sg1ComboBoxClick);
    c.Handler("sg1SelectCell", &TQBEForm::sg1SelectCell);
    c.Handler("sg1KeyDown", &TQBEForm::sg1KeyDown);
    c.Handler("sg1KeyPress", &TQBEForm::sg1KeyPress);
    c.Handler("sg1ValidateEdit", &TQBEForm::sg1ValidateEdit);
    c.Handler("sg1MouseDown", &TQBEForm::sg1MouseDown);
    c.Handler("sg1CalcCellColors", &TQBEForm::sg1CalcCellColors);
    c.Handler("cboFieldChange", &TQBEForm::cboFieldChange);
    c.Handler("cboField2Change", &TQBEForm::cboField2Change);
    c.Handler("BbAssignClick", &TQBEForm::BbAssignClick);
    c.Handler("BbAssign2Click", &TQBEForm::BbAssign2Click);
    c.Handler("BBClearClick", &TQBEForm::BBClearClick);
    c.Handler("BBClear2Click", &TQBEForm::BBClear2Click);
    c.Handler("chkBodyClick", &TQBEForm::chkBodyClick);
    c.Handler("ListBox1DblClick", &TQBEForm::ListBox1DblClick);
    c.Handler("ListBox2DblClick", &TQBEForm::ListBox2DblClick);
    // The two buttons beside the lists share the double click handlers, so both ways of adding or
    // removing a sort field behave the same.
    c.Handler("SpeedButton1Click", &TQBEForm::ListBox1DblClick);
    c.Handler("SpeedButton2Click", &TQBEForm::ListBox2DblClick);
    c.Handler("FormClose", &TQBEForm::FormClose);
    c.Handler("ValueExit", &TQBEForm::ValueExit);
    c.Handler("cboFieldDrawItem", &TQBEForm::cboFieldDrawItem);
    c.Handler("ListBoxMouseMove", &TQBEForm::ListBoxMouseMove);
    c.Handler("TabSheet2MouseMove", &TQBEForm::TabSheet2MouseMove);
    c.Handler("ListBox2MouseDown", &TQBEForm::ListBox2MouseDown);
    c.Handler("ListBox2MouseUp", &TQBEForm::ListBox2MouseUp);
    c.Handler("sg1MouseWheel", &TQBEForm::sg1MouseWheel);
}
