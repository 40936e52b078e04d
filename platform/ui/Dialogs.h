// The real message box over QMessageBox, modal to the active window; the service itself is Qt-free
// (platform/classes/MessageService.h) so that code without windows can show boxes too.
#pragma once
#include "platform/classes/MessageService.h"

// The box's object name and the property on each of its buttons holding the TMsgDlgBtn it answers.
inline constexpr const char* kMessageBoxName = "QwMessageBox";
inline constexpr const char* kMessageButtonProperty = "qwButton";

// The real box over QMessageBox, modal to the active window.
class TQtMessageService : public TMessageService {
public:
    TModalResult Show(const TMessageRequest& request) override;
};

// Makes the QMessageBox service the default one; the application object calls it at start-up.
void InstallQtMessageService();
