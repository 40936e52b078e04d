// The real message box over QMessageBox, modal to the active window; the service itself is Qt-free
// (platform/classes/MessageService.h) so that code without windows can show boxes too. Also the
// class library's save dialog over QFileDialog, and Qt's translations for what Qt draws itself.
#pragma once
#include <functional>
#include <string>

#include "platform/classes/Classes.h"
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

// What Qt draws itself (the boxes' standard buttons, the file dialogs, the editors' context menus) in the
// language of a user-interface code page, through Qt's own translations: "936" simplified Chinese
// (qtbase_zh_CN), "950" traditional (qtbase_zh_TW), any other Qt's English. False when the translation
// is not installed; Qt's English shows then.
bool UseQtTranslations(const std::string& uiCodePage);

// Options of the file dialogs that this layer acts on (a set: bit (1 << option)).
enum TOpenOption { ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofPathMustExist, ofFileMustExist };
using TOpenOptions = unsigned;

// The class library's save dialog: Execute asks for a file name (FileName holds it after OK). Filter is
// "description|pattern|description|pattern"; DefaultExt is added to a name typed without extension.
class TSaveDialog : public TComponent {
public:
    explicit TSaveDialog(TComponent* owner);
    std::string ClassName() const override { return "TSaveDialog"; }
    std::string DefaultExt, FileName, Filter, InitialDir, Title;
    int FilterIndex = 1;
    TOpenOptions Options = 1u << ofHideReadOnly;
    bool HasOption(TOpenOption o) const { return Options & (1u << o); }
    // True with a chosen file name. Runs the installed runner when there is one, else QFileDialog.
    virtual bool Execute();
};

// Stands in for the file dialog's window (tests answer with a file name or false). Answers the runner
// it replaced; an empty one brings back the real dialog.
using TFileDialogRunner = std::function<bool(TSaveDialog& Dialog)>;
TFileDialogRunner SetFileDialogRunner(TFileDialogRunner runner);
