// Pickers answered from a script, recording what each was asked.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/HostPickers.h"

// Stands in for the user in tests: a test fills the answer queues, and each picker call notes its
// question in asked and takes the next answer. The text pickers share one queue, so its order has
// to follow the order of the calls whatever their kind; row picks have their own. A nullopt in a
// queue plays a cancel.
class TScriptedPickers : public IHostPickers {
public:
    std::deque<std::optional<std::string>> texts;  // answers of every text-answering picker, in order
    std::deque<std::optional<int>> rows;
    std::vector<std::string> asked;                // "date 20250101 roc", "phrase x", "calc 1+2", "row PERMG 3", ...

    std::optional<std::string> PickDate(const std::string& initial, bool roc) override {
        asked.push_back("date " + initial + (roc ? " roc" : ""));
        return Next();
    }
    std::optional<std::string> PickPhrase(const std::vector<std::string>& phrases, const std::string& current) override {
        asked.push_back("phrase " + current + " of " + std::to_string(phrases.size()));
        return Next();
    }
    std::optional<std::string> Calculate(const std::string& expression) override {
        asked.push_back("calc " + expression);
        return Next();
    }
    // The column titles are ignored, and of the rows just their number is noted.
    std::optional<int> PickRow(const std::string& caption, const std::vector<std::string>&,
                               const std::vector<std::vector<std::string>>& r) override {
        asked.push_back("row " + caption + " " + std::to_string(r.size()));
        if (rows.empty()) return std::nullopt;
        auto a = rows.front();
        rows.pop_front();
        return a;
    }
    std::optional<std::string> EnterText(const std::string& caption, const std::string& initial) override {
        asked.push_back("text " + caption + " " + initial);
        return Next();
    }
    std::optional<std::string> PickCharacter(const std::vector<std::string>& characters) override {
        asked.push_back("character of " + std::to_string(characters.size()));
        return Next();
    }

private:
    // An exhausted queue also answers nullopt, so a script that is too short looks like a cancel.
    // The entries in asked tell the two apart.
    std::optional<std::string> Next() {
        if (texts.empty()) return std::nullopt;
        auto a = texts.front();
        texts.pop_front();
        return a;
    }
};
