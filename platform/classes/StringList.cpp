// String lists with the class library's rules for Text, CommaText, Names/Values and sorted lists.
#include "platform/classes/StringList.h"

#include <algorithm>

#include "platform/classes/FormReader.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"

namespace {
// The cast matters where char is signed: byte 0xE9 would be -23 there and count as blank, while as
// unsigned it is 233. DelimitedText and SetDelimitedText share this test, so a character that
// splits an unquoted piece is also one that makes the writer quote.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

// ---- TStrings ----

void TStrings::Error(int index) const { throw EListError("List index out of bounds (" + IntToStr(index) + ")"); }

// Goes through the virtual Clear and Add, so a derived list keeps its own storage and sorting
// rules while it takes over lines, objects and the three separator characters.
void TStrings::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TStrings*>(source)) {
        // Without this test a list assigned to itself would be emptied by Clear before its lines
        // were read.
        if (s == this) return;
        BeginUpdate();
        try {
            Clear();
            AddStrings(*s);
            Delimiter = s->Delimiter;
            QuoteChar = s->QuoteChar;
            NameValueSeparator = s->NameValueSeparator;
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
        return;
    }
    TPersistent::Assign(source);
}

// Replaces by removing and inserting again, for lists with no in-place write. The object is
// fetched first because Delete takes it away with the line.
void TStrings::SetStrings(int index, const std::string& s) {
    TObject* object = Objects(index);
    Delete(index);
    InsertObject(index, s, object);
}

TObject* TStrings::Objects(int index) const {
    if (index < 0 || index >= Count()) Error(index);
    return nullptr;
}

void TStrings::SetObjects(int, TObject*) {}

int TStrings::Add(const std::string& s) {
    int at = Count();
    Insert(at, s);
    return at;
}

// Uses the index Add answers, not the old count: a sorted TStringList may put the line in the
// middle, and with dupIgnore the index is that of the line already there, whose object is then
// replaced.
int TStrings::AddObject(const std::string& s, TObject* object) {
    int at = Add(s);
    SetObjects(at, object);
    return at;
}

void TStrings::InsertObject(int index, const std::string& s, TObject* object) {
    Insert(index, s);
    SetObjects(index, object);
}

// Both lines and both objects are read before the first write, since SetStrings(a, sb) destroys
// the text that b is to receive.
void TStrings::Exchange(int a, int b) {
    std::string sa = Strings(a), sb = Strings(b);
    TObject* oa = Objects(a);
    TObject* ob = Objects(b);
    SetStrings(a, sb);
    SetStrings(b, sa);
    SetObjects(a, ob);
    SetObjects(b, oa);
}

// The target counts positions after the removal: moving 0 to 2 in A B C D leaves B C D, then gives
// B C A D.
void TStrings::Move(int from, int to) {
    if (from == to) return;
    std::string s = Strings(from);
    TObject* o = Objects(from);
    // Checked before Delete, so a bad target raises its error while the list is still whole.
    if (to < 0 || to >= Count()) Error(to);
    BeginUpdate();
    try {
        Delete(from);
        InsertObject(to, s, o);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::AddStrings(const TStrings& other) {
    std::vector<std::pair<std::string, TObject*>> copy;  // other may be this list
    for (int i = 0; i < other.Count(); ++i) copy.emplace_back(other.Strings(i), other.Objects(i));
    // The update bracket turns the notices of the single additions into one. The catch closes it
    // too, because a count left above zero would silence later notices.
    BeginUpdate();
    try {
        for (auto& [s, o] : copy) AddObject(s, o);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TStrings::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(Strings(i), s)) return i;
    return -1;
}

// The name ends at the first separator, so "a=b=c" is named "a". A line without a separator is
// passed over, even when the name looked for is empty.
int TStrings::IndexOfName(const std::string& name) const {
    for (int i = 0; i < Count(); ++i) {
        std::string line = Strings(i);
        size_t sep = line.find(NameValueSeparator);
        if (sep != std::string::npos && SameText(line.substr(0, sep), name)) return i;
    }
    return -1;
}

// A null object finds the first line that has none attached.
int TStrings::IndexOfObject(const TObject* object) const {
    for (int i = 0; i < Count(); ++i)
        if (Objects(i) == object) return i;
    return -1;
}

std::string TStrings::Text() const {
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        out += Strings(i);
        out += "\r\n";
    }
    return out;
}

// A final line break adds no empty line: "a\r\n" gives one line, while "a\r\n\r\nb" gives "a", ""
// and "b". Empty text leaves the list empty.
void TStrings::SetText(const std::string& text) {
    BeginUpdate();
    try {
        Clear();
        size_t p = 0;
        while (p < text.size()) {
            size_t start = p;
            while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
            Add(text.substr(start, p - start));
            // CR is tested before LF so that the pair counts as one break; LF followed by CR
            // counts as two.
            if (p < text.size() && text[p] == '\r') ++p;
            if (p < text.size() && text[p] == '\n') ++p;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::string TStrings::DelimitedText() const {
    // One empty line would otherwise come out as empty text, which reads back as a list with no
    // lines.
    if (Count() == 1 && Strings(0).empty()) return std::string(2, QuoteChar);
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        std::string s = Strings(i);
        bool quote = std::any_of(s.begin(), s.end(), [&](char c) {
            return IsBlankOrControl(c) || c == QuoteChar || c == Delimiter;
        });
        if (i > 0) out += Delimiter;
        if (quote) {
            out += QuoteChar;
            for (char c : s) {
                // A quote inside a quoted line is doubled, so a"b is written as "a""b" and the
                // reader can tell it from the closing quote.
                if (c == QuoteChar) out += QuoteChar;
                out += c;
            }
            out += QuoteChar;
        } else {
            out += s;
        }
    }
    return out;
}

void TStrings::SetDelimitedText(const std::string& text) {
    BeginUpdate();
    try {
        Clear();
        // The text ends at a NUL, as the class library walks it; past one nothing would move the walk on.
        size_t p = 0, n = std::min(text.size(), text.find('\0'));
        auto skipBlanks = [&] {
            while (p < n && IsBlankOrControl(text[p])) ++p;
        };
        skipBlanks();
        while (p < n) {
            std::string s;
            if (text[p] == QuoteChar) {
                ++p;
                while (p < n) {
                    if (text[p] == QuoteChar) {
                        // Two quotes in a row stand for one in the line; a single one closes the
                        // piece.
                        if (p + 1 < n && text[p + 1] == QuoteChar) {
                            s += QuoteChar;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    s += text[p++];
                }
            } else {
                // An unquoted piece ends at a blank as well as at the delimiter, so a b,c gives
                // three lines. A quote that is not its first character is kept as ordinary text.
                size_t start = p;
                while (p < n && !IsBlankOrControl(text[p]) && text[p] != Delimiter) ++p;
                s = text.substr(start, p - start);
            }
            Add(s);
            skipBlanks();
            if (p < n && text[p] == Delimiter) {
                // After a final delimiter the loop has nothing left to read, so the empty last
                // line of "a," is added here. The middle one of "a,,b" comes from the unquoted
                // branch, which stops where it starts.
                if (p + 1 == n) Add("");
                do {
                    ++p;
                } while (p < n && IsBlankOrControl(text[p]));
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::string TStrings::CommaText() const {
    TStrings& self = const_cast<TStrings&>(*this);
    char d = self.Delimiter, q = self.QuoteChar;
    self.Delimiter = ',';
    self.QuoteChar = '"';
    std::string out = DelimitedText();
    self.Delimiter = d;
    self.QuoteChar = q;
    return out;
}

// SetDelimitedText reads the two characters from the members, so they are switched for the call
// and restored on both ways out.
void TStrings::SetCommaText(const std::string& text) {
    char d = Delimiter, q = QuoteChar;
    Delimiter = ',';
    QuoteChar = '"';
    try {
        SetDelimitedText(text);
    } catch (...) {
        Delimiter = d;
        QuoteChar = q;
        throw;
    }
    Delimiter = d;
    QuoteChar = q;
}

std::string TStrings::Names(int index) const {
    std::string line = Strings(index);
    size_t sep = line.find(NameValueSeparator);
    return sep == std::string::npos ? std::string() : line.substr(0, sep);
}

std::string TStrings::ValueFromIndex(int index) const {
    std::string line = Strings(index);
    size_t sep = line.find(NameValueSeparator);
    return sep == std::string::npos ? std::string() : line.substr(sep + 1);
}

std::string TStrings::Values(const std::string& name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

// Replaces the first line of that name in place, so its position is kept; a new name goes through
// Add. Removing a name that is not there does nothing.
void TStrings::SetValues(const std::string& name, const std::string& value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    std::string line = name + NameValueSeparator + value;
    if (i < 0) Add(line);
    else SetStrings(i, line);
}

// The update state changes while the count reads 0, so the list's own Changing/Changed fire once.
void TStrings::BeginUpdate() {
    if (updateCount_ == 0) SetUpdateState(true);
    ++updateCount_;
}

// A surplus call is ignored, which keeps the count from going below zero.
void TStrings::EndUpdate() {
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0) SetUpdateState(false);
}

// Compares text exactly, case included, and leaves the objects out.
bool TStrings::Equals(const TStrings& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Strings(i) != other.Strings(i)) return false;
    return true;
}

std::vector<std::string> TStrings::ToVector() const {
    std::vector<std::string> v;
    for (int i = 0; i < Count(); ++i) v.push_back(Strings(i));
    return v;
}

// ---- TStringList ----

TStringList::TStringList(const TStringList& other) : TStrings(other), items_(other.items_), sorted_(other.sorted_),
                                                     caseSensitive_(other.caseSensitive_) {
    // The event handlers are not copied, so changes to the copy are not reported to the listeners
    // of the source.
    Duplicates = other.Duplicates;
}

// Assign leaves Sorted, CaseSensitive and Duplicates of this list alone, so a sorted target files
// the incoming lines in its own order.
TStringList& TStringList::operator=(const TStringList& other) {
    Assign(&other);
    return *this;
}

TStringList::TStringList(std::initializer_list<std::string> lines) {
    for (const std::string& s : lines) Add(s);
}

std::string TStringList::Strings(int index) const {
    if (index < 0 || index >= Count()) Error(index);
    return items_[static_cast<size_t>(index)].s;
}

void TStringList::SetStrings(int index, const std::string& s) {
    if (sorted_) throw EListError("Operation not allowed on sorted string list");
    if (index < 0 || index >= Count()) Error(index);
    Changing();
    items_[static_cast<size_t>(index)].s = s;
    Changed();
}

TObject* TStringList::Objects(int index) const {
    if (index < 0 || index >= Count()) Error(index);
    return items_[static_cast<size_t>(index)].object;
}

void TStringList::SetObjects(int index, TObject* object) {
    if (index < 0 || index >= Count()) Error(index);
    Changing();
    items_[static_cast<size_t>(index)].object = object;
    Changed();
}

// On a sorted list Find supplies the insertion place. Duplicates has no effect on an unsorted
// list, where the line goes to the end. The duplicate cases leave before InsertItem, so they raise
// no change notice.
int TStringList::Add(const std::string& s) {
    int at = Count();
    if (sorted_) {
        if (Find(s, at)) {
            if (Duplicates == dupIgnore) return at;
            if (Duplicates == dupError) throw EListError("String list does not allow duplicates");
        }
    }
    InsertItem(at, s, nullptr);
    return at;
}

void TStringList::Insert(int index, const std::string& s) {
    if (sorted_) throw EListError("Operation not allowed on sorted string list");
    if (index < 0 || index > Count()) Error(index);
    InsertItem(index, s, nullptr);
}

// Callers have already checked the index and the sorted rule; this step only stores the line
// between the two notices.
void TStringList::InsertItem(int index, const std::string& s, TObject* object) {
    Changing();
    items_.insert(items_.begin() + index, Item{s, object});
    Changed();
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) Error(index);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list is not a change, so no notice goes out.
    if (items_.empty()) return;
    Changing();
    items_.clear();
    Changed();
}

void TStringList::Exchange(int a, int b) {
    if (a < 0 || a >= Count()) Error(a);
    if (b < 0 || b >= Count()) Error(b);
    Changing();
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
    Changed();
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
    return caseSensitive_ ? CompareStr(a, b) : CompareText(a, b);
}

int TStringList::IndexOf(const std::string& s) const {
    if (!sorted_) {
        for (int i = 0; i < Count(); ++i)
            if (CompareStrings(items_[static_cast<size_t>(i)].s, s) == 0) return i;
        return -1;
    }
    int at;
    return Find(s, at) ? at : -1;
}

// The list must already be ordered by CompareStrings. For b in a, c the result is false with index
// 1, the place where Add then inserts it.
bool TStringList::Find(const std::string& s, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareStrings(items_[static_cast<size_t>(mid)].s, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // Unless duplicates are accepted one match is enough: lo = mid with hi = mid - 1
                // ends the loop at that line. With dupAccept the search goes on to the left and
                // stops at the first of the equal lines.
                if (Duplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    Changing();
    // A stable sort keeps lines that compare equal, such as "A" and "a" when case is ignored, in
    // their earlier order.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.s, b.s) < 0; });
    Changed();
}

void TStringList::CustomSort(TStringListSortCompare compare) {
    if (!compare || items_.size() < 2) return;
    Changing();
    // Sort indexes, since the comparer reads the list by index.
    std::vector<int> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    for (int i : order) sorted.push_back(items_[static_cast<size_t>(i)]);
    // The items are replaced after the last comparison, so the comparer sees the old order
    // throughout.
    items_ = std::move(sorted);
    Changed();
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    // Sorted before the flag is set, since Find relies on the order once the list claims to be
    // sorted. Turning the flag off leaves the lines as they stand.
    if (sorted) Sort();
    sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == caseSensitive_) return;
    caseSensitive_ = value;
    // The order depends on the comparison, so a sorted list must be sorted again or Find would
    // miss lines. Lines that become equal this way are all kept.
    if (sorted_) Sort();
}

void TStringList::SetUpdateState(bool updating) {
    if (updating) Changing();
    else Changed();
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

// "Strings" is how a string list appears in a form definition: Items.Strings = ('a' 'b').
QW_REGISTER_CLASS(TStrings, TPersistent) {
    c.DefineProperty("Strings", [](TStrings& list, TReader& reader) {
        // Clearing and reading share one update, so listeners hear of one change however many
        // strings the form holds.
        list.BeginUpdate();
        try {
            list.Clear();
            reader.ReadListBegin();
            while (!reader.EndOfList()) list.Add(reader.ReadString());
            reader.ReadListEnd();
        } catch (...) {
            list.EndUpdate();
            throw;
        }
        list.EndUpdate();
    });
}
// Registers no property of its own: "Strings" is found through the parent, TStrings.
QW_REGISTER_CLASS(TStringList, TStrings) {}
