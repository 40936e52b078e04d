// The real message box over QMessageBox.
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <memory>

#include "platform/classes/TypInfo.h"
#include "platform/ui/Graphics.h"

namespace {

// Runs message boxes and the save dialog through Qt and hands the user's choice back in the class
// library's terms. Show builds a fresh QMessageBox per request, remembers which button stands for
// which answer, and maps the clicked one to a modal result. The save dialog first asks a
// replaceable runner shared by the whole image, and opens a QFileDialog only when none is set.
// UseQtTranslations swaps the translator from which the button captions are looked up, so it
// affects boxes built after the call.
constexpr TMsgDlgBtn kAllButtons[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll,
                                      mbNoToAll, mbYesToAll, mbHelp, mbClose};

// The size is passed along, so the text may hold zero bytes; the bytes are read as UTF-8.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Tags a button with the answer it gives, so that a test presses it by meaning, not by its translated
// caption. Qt is one copy shared by host and module, so the host's tests can answer the module's boxes.
void Tag(QAbstractButton* button, TMsgDlgBtn which) {
    button->setProperty(kMessageButtonProperty, static_cast<int>(which));
}

// Qt's own caption of a standard button, as its translations give it; the class library's where Qt
// has no such button. The buttons stay ours (in our order, tagged) and only take Qt's texts.
QString StandardButtonText(TMsgDlgBtn button) {
    // Indexed by the button's own value, so the entries must keep the enumeration's order. The
    // null entry marks a button without a Qt text, which falls through to ButtonCaption.
    static const char* const kQtTexts[] = {"&Yes", "&No",       "OK",          "Cancel", "Abort", "Retry",
                                           "Ignore", nullptr,   "N&o to All", "Yes to &All", "Help", "Close"};
    // Context and English text together are the lookup key, ampersands included; a text altered
    // here would no longer find its translation and would show in English.
    if (const char* text = kQtTexts[button]) return QCoreApplication::translate("QPlatformTheme", text);
    return Q(ButtonCaption(button));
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
    // An empty button set becomes a lone OK, so the box can be answered.
    TMsgDlgButtons buttons = request.Buttons ? request.Buttons : mbOKOnly;
    QPushButton* defaultButton = nullptr;
    QPushButton* escapeButton = nullptr;
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> made;
    TMsgDlgBtn escape = EscapeButton(buttons);
    for (TMsgDlgBtn b : kAllButtons) {
        if (!HasButton(buttons, b)) continue;
        QString caption = StandardButtonText(b);
        // A caption given in the request beats the translated one; with two entries for the same
        // button the later one wins, as the loop does not stop at a match.
        for (auto& [which, text] : request.ButtonCaptions)
            if (which == b) caption = Q(text);
        // All buttons share one role because Qt arranges buttons by role; this keeps them in the
        // order of kAllButtons. It also means that Qt cannot tell the escape button by itself,
        // hence setEscapeButton below.
        QPushButton* pb = box.addButton(caption, QMessageBox::ActionRole);
        Tag(pb, b);
        made.emplace_back(pb, b);
        if (b == request.DefaultButton) defaultButton = pb;
        if (b == escape) escapeButton = pb;
    }
    if (!escapeButton) {
        // The box lacks its escape answer; the close box still answers it.
        escapeButton = box.addButton(StandardButtonText(escape), QMessageBox::ActionRole);
        escapeButton->hide();
        Tag(escapeButton, escape);
        made.emplace_back(escapeButton, escape);
    }
    // A default that is not among the shown buttons leaves this null, and Qt then picks the
    // default itself.
    if (defaultButton) box.setDefaultButton(defaultButton);
    box.setEscapeButton(escapeButton);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (auto& [button, which] : made)
        if (button == clicked) return ButtonResult(which);
    // Reached when no button of ours was recorded as clicked; the box then counts as escaped.
    return ButtonResult(escape);
}

void InstallQtMessageService() {
    // Only its address is handed over, so the service must outlive this call; the static does.
    static TQtMessageService service;
    SetDefaultMessageService(&service);
}

bool UseQtTranslations(const std::string& uiCodePage) {
    // One translator for this image: a screen of another language takes its place.
    static std::unique_ptr<QTranslator> installed;
    static std::string installedFor;
    const char* name = uiCodePage == "936" ? "qtbase_zh_CN" : uiCodePage == "950" ? "qtbase_zh_TW" : nullptr;
    if (name && installed && installedFor == name) return true;
    // The old translator is unhooked before it is destroyed. From here on the state is "nothing
    // installed", which is already the right result for a code page without a translation.
    if (installed) QCoreApplication::removeTranslator(installed.get());
    installed.reset();
    installedFor.clear();
    if (!name) return true;
    auto translator = std::make_unique<QTranslator>();
    // On failure both statics stay empty, so a later call with the same code page tries to load
    // again instead of returning early.
    if (!translator->load(QString::fromLatin1(name), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    installedFor = name;
    return true;
}

// ---- the save dialog ----

namespace {

// Created on first use, so a runner can be set even while other statics are still being
// initialised.
TFileDialogRunner& Runner() {
    static TFileDialogRunner runner;
    return runner;
}

// "Text files|*.txt|All|*.*" as Qt's filters: "Text files (*.txt)".
QStringList QtFilters(const std::string& filter) {
    QStringList parts = Q(filter).split('|');
    QStringList out;
    // Takes the parts in pairs; a last description without a pattern is dropped, and an empty
    // filter gives an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // Qt separates patterns by spaces: "Pictures|*.jpg;*.png" becomes "Pictures (*.jpg
        // *.png)".
        patterns.replace(';', ' ');
        out << (parts[i].contains('(') ? parts[i] + " [" + patterns + "]" : parts[i] + " (" + patterns + ")");
    }
    return out;
}

}  // namespace

TFileDialogRunner SetFileDialogRunner(TFileDialogRunner runner) {
    TFileDialogRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

TSaveDialog::TSaveDialog(TComponent* owner) : TComponent(owner) {}

bool TSaveDialog::Execute() {
    // The runner gets the dialog itself, so it can read the properties and set FileName as the
    // real window would.
    if (Runner()) return Runner()(*this);
    QFileDialog dialog(QApplication::activeWindow(), Q(Title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The sense is inverted: Qt asks before overwriting unless told not to, the class library only
    // when ofOverwritePrompt is set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !HasOption(ofOverwritePrompt));
    if (!DefaultExt.empty()) dialog.setDefaultSuffix(Q(DefaultExt));
    const QStringList filters = QtFilters(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1: with two filters, 2 selects filters[1]. A value outside the
        // list leaves Qt's own selection.
        if (FilterIndex >= 1 && FilterIndex <= filters.size()) dialog.selectNameFilter(filters[FilterIndex - 1]);
    }
    if (!InitialDir.empty()) dialog.setDirectory(Q(InitialDir));
    if (!FileName.empty()) dialog.selectFile(Q(FileName));
    // Cancelling leaves FileName as it was before the call.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = dialog.selectedFiles().front().toStdString();
    return true;
}

namespace {
// Registers the option names during static initialisation. They are listed in the order of
// TOpenOption, whose values are the bit numbers in the set.
[[maybe_unused]] const bool kDialogTypes = [] {
    RegisterSetType("TOpenOptions", RegisterEnumType("TOpenOption", "ofReadOnly, ofOverwritePrompt, ofHideReadOnly, "
                                                                    "ofNoChangeDir, ofPathMustExist, ofFileMustExist"));
    return true;
}();
}  // namespace

QW_REGISTER_CLASS(TSaveDialog, TComponent) {
    c.Property("DefaultExt", &TSaveDialog::DefaultExt);
    c.Property("FileName", &TSaveDialog::FileName);
    c.Property("Filter", &TSaveDialog::Filter);
    c.Property("FilterIndex", &TSaveDialog::FilterIndex);
    c.Property("InitialDir", &TSaveDialog::InitialDir);
    c.Property("Title", &TSaveDialog::Title);
    c.Property("Options", &TSaveDialog::Options, "TOpenOptions");
}
