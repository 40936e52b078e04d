// The real message box over QMessageBox.
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/ui/Graphics.h"

namespace {

constexpr TMsgDlgBtn kAllButtons[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll,
                                      mbNoToAll, mbYesToAll, mbHelp, mbClose};

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Tags a button with the answer it gives, so that a test presses it by meaning, not by its translated
// caption. Qt is one copy shared by host and module, so the host's tests can answer the module's boxes.
void Tag(QAbstractButton* button, TMsgDlgBtn which) {
    button->setProperty(kMessageButtonProperty, static_cast<int>(which));
}

}  // namespace

TModalResult TQtMessageService::Show(const TMessageRequest& request) {
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(kMessageBoxName);
    switch (request.Type) {
        case mtWarning: box.setIcon(QMessageBox::Warning); break;
        case mtError: box.setIcon(QMessageBox::Critical); break;
        case mtInformation: box.setIcon(QMessageBox::Information); break;
        case mtConfirmation: box.setIcon(QMessageBox::Question); break;
        case mtCustom: box.setIcon(QMessageBox::NoIcon); break;
    }
    box.setWindowTitle(Q(request.Caption.empty() ? DialogTypeCaption(request.Type) : request.Caption));
    box.setText(Q(request.Text));
    if (!request.FontName.empty()) {
        TFont f;
        f.SetName(request.FontName);
        f.SetHeight(-12);
        box.setFont(ToQFont(f));
    }
    TMsgDlgButtons buttons = request.Buttons ? request.Buttons : mbOKOnly;
    QPushButton* defaultButton = nullptr;
    QPushButton* escapeButton = nullptr;
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> made;
    TMsgDlgBtn escape = EscapeButton(buttons);
    for (TMsgDlgBtn b : kAllButtons) {
        if (!HasButton(buttons, b)) continue;
        std::string caption = ButtonCaption(b);
        for (auto& [which, text] : request.ButtonCaptions)
            if (which == b) caption = text;
        QPushButton* pb = box.addButton(Q(caption), QMessageBox::ActionRole);
        Tag(pb, b);
        made.emplace_back(pb, b);
        if (b == request.DefaultButton) defaultButton = pb;
        if (b == escape) escapeButton = pb;
    }
    if (!escapeButton) {
        // The box lacks its escape answer; the close box still answers it.
        escapeButton = box.addButton(Q(ButtonCaption(escape)), QMessageBox::ActionRole);
        escapeButton->hide();
        Tag(escapeButton, escape);
        made.emplace_back(escapeButton, escape);
    }
    if (defaultButton) box.setDefaultButton(defaultButton);
    box.setEscapeButton(escapeButton);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (auto& [button, which] : made)
        if (button == clicked) return ButtonResult(which);
    return ButtonResult(escape);
}

void InstallQtMessageService() {
    static TQtMessageService service;
    SetDefaultMessageService(&service);
}
