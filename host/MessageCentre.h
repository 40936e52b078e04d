// The work centre's message centre: the main-menu window that modules hand document links to. It keeps
// what arrives (the newest MaxKept, at most MaxKeptBytes in all) and passes each text to an optional callback.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/classes/WindowMessages.h"

class TMessageCentre {
public:
    static constexpr const char* ClassName = "QWK_Velmora_MainMenu";
    static constexpr size_t MaxKept = 1000;
    // Texts of at most 1 MiB each: the newest ones are kept up to this much in all.
    static constexpr size_t MaxKeptBytes = size_t(16) << 20;
    using TOnMessage = std::function<void(const std::string& Text)>;  // on the listener's thread

    explicit TMessageCentre(TOnMessage OnMessage = {});

    bool Listening() const { return listener_.Listening(); }
    const std::string& Error() const { return listener_.Error(); }
    std::vector<std::string> Messages() const;

private:
    bool Receive(const std::string& Data);

    TOnMessage onMessage_;
    mutable std::mutex lock_;
    std::deque<std::string> messages_;
    size_t keptBytes_ = 0;
    TCopyDataListener listener_;  // last: its thread starts after, and stops before, everything it uses
};
