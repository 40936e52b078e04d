// The pickers as Qt dialogs, modal to the active window.
#pragma once
#include "host/HostPickers.h"

// Makes a password dialog the socket client's prompt for TCP (SocketClient.h).
void InstallQtPasswordPrompt();

// Lets the host ask the user through Qt widgets wherever an IHostPickers is expected. Each method
// blocks until its dialog closes and answers nullopt on Cancel. No state is kept between calls, so
// one object can serve them all.
class TQtPickers : public IHostPickers {
public:
    std::optional<std::string> PickDate(const std::string& initial, bool rocYear) override;
    std::optional<std::string> PickPhrase(const std::vector<std::string>& phrases, const std::string& current) override;
    std::optional<std::string> Calculate(const std::string& expression) override;
    std::optional<int> PickRow(const std::string& caption, const std::vector<std::string>& columns,
                               const std::vector<std::vector<std::string>>& rows) override;
    std::optional<std::string> EnterText(const std::string& caption, const std::string& initial) override;
    std::optional<std::string> PickCharacter(const std::vector<std::string>& characters) override;
};
