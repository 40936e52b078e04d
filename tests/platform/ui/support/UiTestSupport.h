// Helpers of the widget tests: key presses sent to a control's widget as Qt would deliver them.
#pragma once
#include <QApplication>
#include <QKeyEvent>
#include <QString>

#include "platform/ui/Controls.h"

// Press and release of a key on the control's widget; text is the character the key types.
void PressKey(TControl* control, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
// Types the characters one by one (each as a key with its text).
void TypeText(TControl* control, const QString& text);
