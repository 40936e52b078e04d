// The text a real keyboard puts into a key event (as the X11 keyboard hands it to Qt), so that key
// tests exercise the character path as a user's keys do. Header only, Qt only.
#pragma once
#include <QChar>
#include <QKeyEvent>
#include <QString>

// Esc, Enter, Tab, Backspace and Delete carry their control character; Ctrl with a letter its control
// code; other printable keys their character (a letter in lower case unless shifted); moving and
// function keys carry none.
inline QString KeyboardText(int qtKey, Qt::KeyboardModifiers modifiers) {
    switch (qtKey) {
        case Qt::Key_Escape: return QString(QChar(0x1B));
        case Qt::Key_Return:
        case Qt::Key_Enter: return QStringLiteral("\r");
        case Qt::Key_Tab: return QStringLiteral("\t");
        case Qt::Key_Backspace: return QString(QChar(0x08));
        case Qt::Key_Delete: return QString(QChar(0x7F));
        default: break;
    }
    if (qtKey < Qt::Key_Space || qtKey > Qt::Key_AsciiTilde) return {};
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        if (modifiers & Qt::ControlModifier) return QString(QChar(qtKey - Qt::Key_A + 1));
        return QString(QChar(modifiers & Qt::ShiftModifier ? qtKey : qtKey - Qt::Key_A + 'a'));
    }
    return QString(QChar(qtKey));
}

// A key event with the keyboard's text unless the caller names one; an empty, non-null text stands for
// a key that came without any (some platforms send Alt with a letter so).
inline QString KeyEventText(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    return text.isNull() ? KeyboardText(qtKey, modifiers) : text;
}
