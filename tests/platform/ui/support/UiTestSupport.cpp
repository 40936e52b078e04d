// Key delivery for the widget tests.
#include "UiTestSupport.h"

#include <QMimeData>

// Qt key and drag events are built by hand and delivered with sendEvent, so their handlers have
// run when a call returns. TypeText feeds PressKey one character at a time, and DropText sends
// enter, move and drop in that order with one shared mime object.
void PressKey(TControl* control, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    QPointer<QWidget> w = control->Widget();
    const QString typed = KeyEventText(qtKey, modifiers, text);
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, typed);
    QApplication::sendEvent(w, &press);
    // Handling the press may destroy the widget; the QPointer is then null and the release is
    // dropped.
    if (!w) return;
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, typed);
    QApplication::sendEvent(w, &release);
}

void TypeText(TControl* control, const QString& text) {
    for (QChar c : text) {
        // A printable ASCII key's code is its upper-case character; other characters come from an input
        // method, with no key.
        const char16_t u = c.unicode();
        // For example, 'a' gets key 0x41 with text "a", while '月' gets Key_unknown.
        const int key = u >= 0x20 && u < 0x7F ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        PressKey(control, key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

void DropText(QWidget* widget, const QString& text) {
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
}
