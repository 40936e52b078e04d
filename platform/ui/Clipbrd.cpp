// The clipboard over QClipboard; a process without a QGuiApplication (tool programs) keeps its own text.
#include "platform/ui/Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
std::string& LocalText() {
    static std::string text;
    return text;
}
// The cast yields null for a plain QCoreApplication as well as for no application. It is repeated
// on each call, so text stored locally is not carried over once a QGuiApplication exists.
QClipboard* QtClipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }
}  // namespace

std::string TClipboard::AsText() const {
    if (QClipboard* c = QtClipboard()) return c->text().toStdString();
    return LocalText();
}

void TClipboard::SetAsText(const std::string& text) {
    if (QClipboard* c = QtClipboard()) {
        c->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        return;
    }
    LocalText() = text;
}

// Fetches the whole text to decide; an empty text counts as no text.
bool TClipboard::HasText() const { return !AsText().empty(); }

void TClipboard::Clear() {
    if (QClipboard* c = QtClipboard()) {
        c->clear();
        return;
    }
    LocalText().clear();
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}
