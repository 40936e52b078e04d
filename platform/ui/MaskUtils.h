// The edit-mask engine with the class library's mask syntax, free of any window: "mask;save;blank",
// where 0 is a required digit, 9 an optional digit, # an optional digit or sign, L/l a letter, A/a a
// letter or digit, C/c any character, > < <> case, ! optional characters at the front, \ a literal,
// : and / the separators, everything else a literal. Qt's input mask reads 9 and 0 the other way round.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

QW_DECLARE_EXCEPTION(EDBEditError, Exception)

// "Invalid input value.  Use escape key to abandon changes"
extern const char* const SMaskEditErr;

class TEditMask {
public:
    TEditMask() = default;
    explicit TEditMask(const std::string& editMask, char32_t dateSeparator = U'/', char32_t timeSeparator = U':');

    const std::string& EditMask() const { return editMask_; }
    bool IsMasked() const { return !positions_.empty(); }
    bool SaveLiterals() const { return saveLiterals_; }  // second field "0" clears it
    char32_t Blank() const { return blank_; }            // third field, "_" by default
    int Length() const { return static_cast<int>(positions_.size()); }
    bool IsLiteral(int pos) const;
    bool IsRequired(int pos) const;

    // The character the position takes for ch (after the case rule), or nothing when it refuses ch.
    std::optional<char32_t> Accept(int pos, char32_t ch) const;
    // The first editable position at or after pos (Length() when none), at or before pos (-1 when none).
    int NextEditable(int pos) const;
    int PrevEditable(int pos) const;

    // Edit text: one character per position, literals in place, unfilled positions the blank.
    std::u32string EmptyEditText() const;
    // What a masked edit shows for a value set as its Text: with saved literals the value carries them
    // in place; without, the value is the entered characters alone. Refused characters become blanks.
    std::u32string EditTextFor(const std::u32string& text, char32_t blank) const;
    // The edit's Text for an edit text: literals kept when saved, blanks as spaces.
    std::u32string TextOf(const std::u32string& editText) const;
    // True when every required position is filled; otherwise errorPos is the first one that is not.
    bool Validate(const std::u32string& editText, int& errorPos) const;

private:
    enum class Kind { Literal, Digit, DigitSign, Letter, AlphaNum, Any };
    enum class Case { None, Upper, Lower };
    struct Position {
        Kind kind;
        bool required;
        Case caseRule;
        char32_t literal;
    };
    std::string editMask_;
    std::vector<Position> positions_;
    bool saveLiterals_ = true;
    char32_t blank_ = U'_';
    bool reverse_ = false;
    friend std::string FormatMaskText(const std::string& editMask, const std::string& value);
};

// The class library's mask routines.
bool MaskGetMaskSave(const std::string& editMask);
char32_t MaskGetMaskBlank(const std::string& editMask);
// A value laid into a mask with blanks as spaces (saved literals read in place from the value).
std::string FormatMaskText(const std::string& editMask, const std::string& value);

// Editing a masked text in overwrite mode: typed characters fill positions and skip literals,
// backspace and delete blank positions without shifting the rest.
class TMaskEditor {
public:
    explicit TMaskEditor(TEditMask mask);
    const TEditMask& Mask() const { return mask_; }
    const std::u32string& EditText() const { return text_; }
    std::string EditTextUtf8() const;
    void SetEditText(const std::u32string& text);  // padded or cut to the mask's length
    void SetText(const std::string& text);          // as the edit's Text is set
    std::string Text() const;                       // as the edit's Text reads
    int Cursor() const { return cursor_; }
    int SelLength() const { return selLength_; }
    void SetCursor(int pos, int selLength = 0);
    bool Modified() const { return modified_; }
    void SetModified(bool m) { modified_ = m; }

    // False when the character is refused (the edit beeps and nothing changes).
    bool KeyChar(char32_t ch);
    void Backspace();
    void Delete();
    // Characters pasted one by one as typed; refused ones are skipped.
    void Paste(const std::u32string& text);
    // Raises EDBEditError (SMaskEditErr) and puts the cursor on the first unfilled required position
    // when the text was modified and is incomplete.
    void ValidateEdit();

private:
    void ClearSelection();
    TEditMask mask_;
    std::u32string text_;
    int cursor_ = 0;
    int selLength_ = 0;
    bool modified_ = false;
};

std::u32string Utf8ToUcs4(const std::string& utf8);
std::string Ucs4ToUtf8(const std::u32string& text);
