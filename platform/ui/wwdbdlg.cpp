#include "platform/ui/wwdbdlg.h"

#include <QAction>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

namespace {

// Three dots, the mark of a button that opens a dialog.
QIcon EllipsisIcon() {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i < 3; ++i) p.drawRect(1 + i * 4, 8, 2, 2);
    return QIcon(pixmap);
}

}  // namespace

TwwDBComboDlg::TwwDBComboDlg(TComponent* owner) : TDBEdit(owner) {
    button_ = new QAction(EllipsisIcon(), QString(), LineEdit());
    button_->setObjectName("button");
    LineEdit()->addAction(button_, QLineEdit::TrailingPosition);
    QObject::connect(button_, &QAction::triggered, LineEdit(), [this] { QwGuard([this] { ButtonClick(); }); });
    SetBounds(Left(), Top(), 121, 21);
    ApplyButton();
}

void TwwDBComboDlg::ApplyButton() {
    button_->setVisible(showButton_);
    button_->setEnabled(Enabled());
}

void TwwDBComboDlg::SetShowButton(bool show) {
    showButton_ = show;
    ApplyButton();
}

void TwwDBComboDlg::SetStyle(TComboBoxStyle style) {
    // Only the two styles of an editor with a dialog; the list styles of a combo box mean the second.
    style_ = style == csDropDown || style == csSimple ? csDropDown : csDropDownList;
}

void TwwDBComboDlg::SetEnabled(bool enabled) {
    TDBEdit::SetEnabled(enabled);
    ApplyButton();
}

void TwwDBComboDlg::ButtonClick() {
    if (!CanFocus()) return;
    // Entering the editor runs the form's handlers, which may free it.
    TComponentRef<TwwDBComboDlg> self(this);
    SetFocus();
    if (!self || !Focused()) return;
    if (OnCustomDlg) OnCustomDlg(this);
}

void TwwDBComboDlg::KeyDown(WORD& key, TShiftState shift) {
    if (!TakesTyping() && (key == VK_DELETE || key == VK_BACK || (key == VK_INSERT && (shift & ssShift)))) {
        key = 0;
        return;
    }
    TDBEdit::KeyDown(key, shift);
}

void TwwDBComboDlg::KeyPress(TKeyChar& key) {
    // The list style takes its value from the dialog alone; Esc still drops what is not yet written.
    if (!TakesTyping() && key != 0x1B && key != 0) {
        key = 0;
        return;
    }
    TDBEdit::KeyPress(key);
}
