// Mask parsing, formatting, validation and overwrite-mode editing over UCS-4 positions, so that a
// Chinese character fills one position like any other.
#include "platform/ui/MaskUtils.h"

#include <algorithm>

// Parses a mask into a table with one entry per position, on which formatting, validation and
// typing then work by index. Text comes in as UTF-8, is handled as UCS-4 and goes out as UTF-8
// again. TEditMask holds the rules and no text; TMaskEditor adds the current text, cursor,
// selection and modified flag. The editing calls keep text_ exactly as long as the mask, so an
// index valid for one is valid for the other.
const char* const SMaskEditErr = "Invalid input value.  Use escape key to abandon changes";

// Malformed input never stops the decoding: a bad lead byte, a cut-off sequence or a wrong
// continuation byte gives U+FFFD, and reading resumes one byte later. E4 B8 AD has two extra
// bytes, and its payloads 4, 38 and 2D (hex) join to U+4E2D.
std::u32string Utf8ToUcs4(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The sum is the index of the sequence's last byte, so this test also keeps the loop below
        // inside the string.
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool bad = false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) bad = true;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (bad) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string Ucs4ToUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

struct MaskFields {
    std::u32string mask;
    bool save = true;
    char32_t blank = U'_';
};

// The mask field ends at the first ";" that no "\" escapes; the save flag and the blank follow.
MaskFields SplitMask(const std::string& editMask) {
    std::u32string all = Utf8ToUcs4(editMask);
    MaskFields f;
    size_t sep = std::u32string::npos;
    for (size_t i = 0; i < all.size(); ++i) {
        // The backslash stays in the mask field with the character it escapes; TEditMask resolves
        // the pair later. "\;00;0" splits into the mask "\;00" and the save field "0".
        if (all[i] == U'\\') {
            ++i;
            continue;
        }
        if (all[i] == U';') {
            sep = i;
            break;
        }
    }
    if (sep == std::u32string::npos) {
        f.mask = all;
        return f;
    }
    f.mask = all.substr(0, sep);
    std::u32string rest = all.substr(sep + 1);
    size_t sep2 = rest.find(U';');
    // Without a second ";" sep2 is npos and substr takes all that is left. An empty save field
    // keeps the literals.
    std::u32string saveField = rest.substr(0, sep2);
    if (!saveField.empty() && saveField[0] == U'0') f.save = false;
    if (sep2 != std::u32string::npos && sep2 + 1 < rest.size()) f.blank = rest[sep2 + 1];
    return f;
}

bool IsAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
// Letters are the ASCII letters and every character beyond ASCII (Chinese text is typed into letter
// positions like the class library's double-byte characters).
bool IsLetter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c >= 0x80; }

}  // namespace

// Literals and placeholders each append a position; "!" and the case marks only change state.
// ">L<l\-00" gives five positions: a required upper-case letter, an optional lower-case one, the
// literal "-" and two required digits. An empty mask field leaves the table empty, which is what
// IsMasked tests.
TEditMask::TEditMask(const std::string& editMask, char32_t dateSeparator, char32_t timeSeparator)
    : editMask_(editMask) {
    MaskFields f = SplitMask(editMask);
    saveLiterals_ = f.save;
    blank_ = f.blank;
    Case caseRule = Case::None;
    const std::u32string& m = f.mask;
    for (size_t i = 0; i < m.size(); ++i) {
        char32_t c = m[i];
        // caseRule is captured by reference, so a position stores the rule in force where it
        // stands in the mask.
        auto add = [&](Kind k, bool req, char32_t lit = 0) { positions_.push_back({k, req, caseRule, lit}); };
        switch (c) {
            case U'!': reverse_ = true; break;
            case U'>':
            case U'<':
                // "<>" and "><" both end a case rule.
                if (i + 1 < m.size() && m[i + 1] == (c == U'>' ? U'<' : U'>')) {
                    caseRule = Case::None;
                    ++i;
                } else {
                    caseRule = c == U'>' ? Case::Upper : Case::Lower;
                }
                break;
            case U'\\':
                // The increment consumes the escaped character, or the loop would read it again as
                // a mask code. A backslash at the very end adds nothing.
                if (i + 1 < m.size()) add(Kind::Literal, false, m[++i]);
                break;
            case U'L': add(Kind::Letter, true); break;
            case U'l': add(Kind::Letter, false); break;
            case U'A': add(Kind::AlphaNum, true); break;
            case U'a': add(Kind::AlphaNum, false); break;
            case U'C': add(Kind::Any, true); break;
            case U'c': add(Kind::Any, false); break;
            case U'0': add(Kind::Digit, true); break;
            case U'9': add(Kind::Digit, false); break;
            case U'#': add(Kind::DigitSign, false); break;
            case U':': add(Kind::Literal, false, timeSeparator); break;
            case U'/': add(Kind::Literal, false, dateSeparator); break;
            case U'_': add(Kind::Literal, false, U' '); break;
            default: add(Kind::Literal, false, c); break;
        }
    }
}

// Out of range answers false; KeyChar relies on this when the cursor stands past the last
// position.
bool TEditMask::IsLiteral(int pos) const {
    return pos >= 0 && pos < Length() && positions_[static_cast<size_t>(pos)].kind == Kind::Literal;
}

bool TEditMask::IsRequired(int pos) const {
    return pos >= 0 && pos < Length() && positions_[static_cast<size_t>(pos)].required;
}

// The kind is checked before the case rule applies, so under ">" a "b" passes as a letter and
// comes back as "B". Literal positions refuse every character, even their own.
std::optional<char32_t> TEditMask::Accept(int pos, char32_t ch) const {
    if (pos < 0 || pos >= Length()) return std::nullopt;
    const Position& p = positions_[static_cast<size_t>(pos)];
    bool ok = false;
    switch (p.kind) {
        case Kind::Literal: return std::nullopt;
        case Kind::Digit: ok = IsAsciiDigit(ch); break;
        case Kind::DigitSign: ok = IsAsciiDigit(ch) || ch == U'+' || ch == U'-'; break;
        case Kind::Letter: ok = IsLetter(ch); break;
        case Kind::AlphaNum: ok = IsLetter(ch) || IsAsciiDigit(ch); break;
        case Kind::Any: ok = ch >= 0x20; break;
    }
    if (!ok) return std::nullopt;
    if (p.caseRule == Case::Upper && ch >= U'a' && ch <= U'z') ch -= 32;
    if (p.caseRule == Case::Lower && ch >= U'A' && ch <= U'Z') ch += 32;
    return ch;
}

// Length() is a valid cursor position but not a valid index, so callers must test for it before
// they write.
int TEditMask::NextEditable(int pos) const {
    for (int i = std::max(pos, 0); i < Length(); ++i)
        if (!IsLiteral(i)) return i;
    return Length();
}

int TEditMask::PrevEditable(int pos) const {
    for (int i = std::min(pos, Length() - 1); i >= 0; --i)
        if (!IsLiteral(i)) return i;
    return -1;
}

std::u32string TEditMask::EmptyEditText() const {
    std::u32string out;
    for (const Position& p : positions_) out.push_back(p.kind == Kind::Literal ? p.literal : blank_);
    return out;
}

std::u32string TEditMask::EditTextFor(const std::u32string& text, char32_t blank) const {
    std::u32string out;
    for (const Position& p : positions_) out.push_back(p.kind == Kind::Literal ? p.literal : blank);
    auto put = [&](int pos, char32_t c) {
        // Leaves the position unfilled even where Accept would take a space, as a "C" position
        // does.
        if (c == U' ' || c == blank) return;
        if (auto a = Accept(pos, c)) out[static_cast<size_t>(pos)] = *a;
    };
    // Here the index in the value is the position in the mask, so "!" has no effect, and whatever
    // the value holds at a literal's place is ignored.
    if (saveLiterals_) {
        // The value carries the literals in place.
        for (int i = 0; i < Length() && i < static_cast<int>(text.size()); ++i)
            if (!IsLiteral(i)) put(i, text[static_cast<size_t>(i)]);
        return out;
    }
    std::vector<int> slots;
    for (int i = 0; i < Length(); ++i)
        if (!IsLiteral(i)) slots.push_back(i);
    size_t n = std::min(slots.size(), text.size());
    if (reverse_) {
        // "!": a short value fills the last positions, the optional ones in front stay blank.
        for (size_t k = 0; k < n; ++k) put(slots[slots.size() - n + k], text[text.size() - n + k]);
    } else {
        for (size_t k = 0; k < n; ++k) put(slots[k], text[k]);
    }
    return out;
}

// Every editable position yields a character, filled or not, so the value lands in the same places
// when EditTextFor reads it back. Under "00/00;0" the edit text "12/3_" gives "123 ".
std::u32string TEditMask::TextOf(const std::u32string& editText) const {
    std::u32string out;
    for (int i = 0; i < Length(); ++i) {
        char32_t c = i < static_cast<int>(editText.size()) ? editText[static_cast<size_t>(i)] : blank_;
        if (IsLiteral(i)) {
            if (saveLiterals_) out.push_back(c);
        } else {
            out.push_back(c == blank_ ? U' ' : c);
        }
    }
    return out;
}

// Optional positions are not looked at. A text shorter than the mask counts as blank from its end
// on, and a space counts as unfilled even where Accept allows it.
bool TEditMask::Validate(const std::u32string& editText, int& errorPos) const {
    for (int i = 0; i < Length(); ++i) {
        if (!IsRequired(i)) continue;
        char32_t c = i < static_cast<int>(editText.size()) ? editText[static_cast<size_t>(i)] : blank_;
        if (c == blank_ || c == U' ' || !Accept(i, c)) {
            errorPos = i;
            return false;
        }
    }
    errorPos = -1;
    return true;
}

bool MaskGetMaskSave(const std::string& editMask) { return SplitMask(editMask).save; }
char32_t MaskGetMaskBlank(const std::string& editMask) { return SplitMask(editMask).blank; }

// The blank is a space whatever the mask's third field says: "00/00;0" with "12" gives "12/" and
// two spaces. A mask without positions returns the value unchanged.
std::string FormatMaskText(const std::string& editMask, const std::string& value) {
    TEditMask m(editMask);
    if (!m.IsMasked()) return value;
    return Ucs4ToUtf8(m.EditTextFor(Utf8ToUcs4(value), U' '));
}

// ---- editing ------------------------------------------------------------------------------------

TMaskEditor::TMaskEditor(TEditMask mask) : mask_(std::move(mask)), text_(mask_.EmptyEditText()) {}

std::string TMaskEditor::EditTextUtf8() const { return Ucs4ToUtf8(text_); }

// Rebuilds from an empty text, so literals cannot be overwritten and a refused character leaves a
// blank. Unlike SetText it does not touch the modified flag.
void TMaskEditor::SetEditText(const std::u32string& text) {
    std::u32string empty = mask_.EmptyEditText();
    for (int i = 0; i < mask_.Length(); ++i) {
        if (mask_.IsLiteral(i) || i >= static_cast<int>(text.size())) continue;
        char32_t c = text[static_cast<size_t>(i)];
        if (c == mask_.Blank() || c == U' ') continue;
        if (auto a = mask_.Accept(i, c)) empty[static_cast<size_t>(i)] = *a;
    }
    text_ = empty;
    SetCursor(std::min(cursor_, mask_.Length()));
}

// Clearing modified_ makes ValidateEdit accept the loaded value even when it is incomplete, until
// an edit sets the flag again.
void TMaskEditor::SetText(const std::string& text) {
    text_ = mask_.EditTextFor(Utf8ToUcs4(text), mask_.Blank());
    cursor_ = 0;
    selLength_ = 0;
    modified_ = false;
}

std::string TMaskEditor::Text() const { return Ucs4ToUtf8(mask_.TextOf(text_)); }

// The cursor may stand just past the last position. With five positions, SetCursor(3, 10) selects
// only two.
void TMaskEditor::SetCursor(int pos, int selLength) {
    cursor_ = std::clamp(pos, 0, mask_.Length());
    selLength_ = std::clamp(selLength, 0, mask_.Length() - cursor_);
}

void TMaskEditor::ClearSelection() {
    for (int i = cursor_; i < cursor_ + selLength_; ++i)
        if (!mask_.IsLiteral(i)) text_[static_cast<size_t>(i)] = mask_.Blank();
    if (selLength_ > 0) modified_ = true;
    selLength_ = 0;
}

bool TMaskEditor::KeyChar(char32_t ch) {
    int p = cursor_;
    // IsLiteral must come before the index, since the cursor may equal the text's length.
    if (selLength_ == 0 && mask_.IsLiteral(p) && text_[static_cast<size_t>(p)] == ch) {
        // Typing the literal that stands at the cursor steps over it.
        cursor_ = p + 1;
        return true;
    }
    p = mask_.NextEditable(p);
    if (p >= mask_.Length()) return false;
    auto accepted = mask_.Accept(p, ch);
    if (!accepted) return false;
    // Runs only after the character was accepted, so a refused key leaves the selection and its
    // text intact.
    ClearSelection();
    text_[static_cast<size_t>(p)] = *accepted;
    // Moves past literals at once: in "00/00" a digit typed at position 1 puts the cursor at 3.
    cursor_ = std::min(mask_.NextEditable(p + 1), mask_.Length());
    modified_ = true;
    return true;
}

void TMaskEditor::Backspace() {
    if (selLength_ > 0) {
        ClearSelection();
        return;
    }
    // Literals are jumped over: in "00/00" with the cursor at 3, position 1 is blanked and the
    // cursor goes there. At the start PrevEditable gets -1 and returns it.
    int p = mask_.PrevEditable(cursor_ - 1);
    if (p < 0) return;
    text_[static_cast<size_t>(p)] = mask_.Blank();
    cursor_ = p;
    modified_ = true;
}

// The cursor does not move, so pressing the key again without a selection blanks the same
// position.
void TMaskEditor::Delete() {
    if (selLength_ > 0) {
        ClearSelection();
        return;
    }
    int p = mask_.NextEditable(cursor_);
    if (p >= mask_.Length()) return;
    text_[static_cast<size_t>(p)] = mask_.Blank();
    modified_ = true;
}

// Pasting "12/34" into an empty "00/00" works although the cursor has already jumped the "/" after
// the 2: position 3 refuses the slash, and 3 and 4 fill the rest.
void TMaskEditor::Paste(const std::u32string& text) {
    for (char32_t c : text) KeyChar(c);
}

void TMaskEditor::ValidateEdit() {
    if (!modified_) return;
    int pos = -1;
    if (!mask_.Validate(text_, pos)) {
        // The cursor moves before the throw, so it already marks the gap when the exception is
        // handled. modified_ stays set, and the next call checks again.
        SetCursor(pos);
        throw EDBEditError(SMaskEditErr);
    }
}
