// Key delivery for the widget tests.
#include "UiTestSupport.h"

// Sends a key's press and release straight to the control's widget, and types a text by doing so
// for one character after another.
void PressKey(TControl* control, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    // The press may destroy the widget; the guarded pointer then turns null and the release is
    // left out.
    QPointer<QWidget> w = control->Widget();
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
    QApplication::sendEvent(w, &press);
    if (!w) return;
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
    QApplication::sendEvent(w, &release);
}

void TypeText(TControl* control, const QString& text) {
    for (QChar c : text) {
        int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.isDigit() ? Qt::Key_0 + (c.unicode() - '0') : Qt::Key_unknown;
        // isLetter also holds for characters such as 年, for which the sum above gives no real
        // letter key.
        if (c.unicode() > 127) key = Qt::Key_unknown;
        PressKey(control, key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}
