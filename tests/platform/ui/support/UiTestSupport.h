// Helpers of the widget tests: key presses sent to a control's widget as Qt would deliver them.
#pragma once
#include <QApplication>
#include <QKeyEvent>
#include <QString>

#include "platform/ui/Controls.h"
#include "tests/platform/ui/support/KeyboardText.h"

// Press and release of a key on the control's widget. Without a text the key carries what a real
// keyboard's does (KeyboardText); kNoKeyText sends it with none.
void PressKey(TControl* control, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
inline const QString kNoKeyText = QString("");
// Types the characters one by one (each as a key with its text).
void TypeText(TControl* control, const QString& text);
// Text dragged over the widget and dropped on it, as a drag from another program arrives.
void DropText(QWidget* widget, const QString& text);
