// Stands in for the platform's clipboard in text format: the string grid copies and pastes cells
// through it. Over Qt's clipboard; without a running application it keeps the text in the process.
#pragma once
#include <string>

class TClipboard {
public:
    std::string AsText() const;
    void SetAsText(const std::string& text);
    bool HasText() const;
    void Clear();
};

TClipboard* Clipboard();
