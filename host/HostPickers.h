// The work centre's pickers as the lookup service uses them: a date, a common phrase, a calculator, a
// row of a lookup list, a free text and a special character. The program shows Qt dialogs (QtPickers);
// tests answer them from a script. Every picker answers nothing when the user cancels.
#pragma once
#include <optional>
#include <string>
#include <vector>

class IHostPickers {
public:
    virtual ~IHostPickers() = default;
    // initial and the answer are "yyyymmdd"; rocYear shows the year minus 1911.
    virtual std::optional<std::string> PickDate(const std::string& initial, bool rocYear) = 0;
    virtual std::optional<std::string> PickPhrase(const std::vector<std::string>& phrases, const std::string& current) = 0;
    // The calculator starts with the expression; the answer is the value as text.
    virtual std::optional<std::string> Calculate(const std::string& expression) = 0;
    // Index of the chosen row.
    virtual std::optional<int> PickRow(const std::string& caption, const std::vector<std::string>& columns,
                                       const std::vector<std::vector<std::string>>& rows) = 0;
    virtual std::optional<std::string> EnterText(const std::string& caption, const std::string& initial) = 0;
    virtual std::optional<std::string> PickCharacter(const std::vector<std::string>& characters) = 0;
};
