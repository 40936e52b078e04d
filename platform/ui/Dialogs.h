// The real message box over QMessageBox, modal to the active window; the service itself is Qt-free
// (platform/classes/MessageService.h) so that code without windows can show boxes too.
#pragma once
#include "platform/classes/MessageService.h"

// The real box over QMessageBox, modal to the active window.
class TQtMessageService : public TMessageService {
public:
    TModalResult Show(const TMessageRequest& request) override;
};

// Makes the QMessageBox service the default one; the application object calls it at start-up.
void InstallQtMessageService();
