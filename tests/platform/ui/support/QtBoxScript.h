// Answers real message boxes (the QMessageBox service) from a test: a timer looks for a shown box,
// records it and presses the scripted button. Qt is one shared copy, so the timer runs in the box's own
// modal loop whichever image showed it: the host's tests answer the module's boxes with it too.
// Header only, for the widget tests and the end-to-end test.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/Dialogs.h"

class TQtBoxScript {
public:
    struct TShownBox {
        std::string Text;
        std::string Caption;
        std::vector<TMsgDlgBtn> Buttons;  // the visible ones, in the box's order
        std::vector<std::string> ButtonTexts;
        bool HasDefault = false;
        TMsgDlgBtn DefaultButton = mbOK;
    };
    enum class TStep { Press, Escape, CloseBox };

    TQtBoxScript() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(2);
    }
    TQtBoxScript(const TQtBoxScript&) = delete;
    TQtBoxScript& operator=(const TQtBoxScript&) = delete;

    // The next box is answered by pressing this button (a missing button fails the test, then Esc).
    void Answer(TMsgDlgBtn button) { script_.push_back({TStep::Press, button}); }
    // The next box is answered with the Esc key, or with its window's close box.
    void AnswerEscape() { script_.push_back({TStep::Escape, mbOK}); }
    void AnswerCloseBox() { script_.push_back({TStep::CloseBox, mbOK}); }

    const std::vector<TShownBox>& Shown() const { return shown_; }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const TShownBox& b : shown_) out.push_back(b.Text);
        return out;
    }
    // Boxes that came with no answer scripted: their default button (else Esc) answered them.
    int Unscripted() const { return unscripted_; }
    int Pending() const { return static_cast<int>(script_.size()); }

private:
    struct Entry {
        TStep step;
        TMsgDlgBtn button;
    };

    static QMessageBox* ShownBox() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return box;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    static bool Meaning(QAbstractButton* b, TMsgDlgBtn& which) {
        QVariant v = b->property(kMessageButtonProperty);
        if (!v.isValid()) return false;
        which = static_cast<TMsgDlgBtn>(v.toInt());
        return true;
    }
    static void Escape(QMessageBox* box) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    }

    void Poll() {
        QMessageBox* box = ShownBox();
        if (!box || !box->isVisible()) return;
        // A box stays visible until its loop has ended; answer each one once. One that an answer did
        // not close is a fault of the box: fail and end its loop, so that a broken build cannot hang.
        if (box->property("qwAnswered").toBool()) {
            int polls = box->property("qwPolls").toInt() + 1;
            box->setProperty("qwPolls", polls);
            if (polls == 500) {
                ADD_FAILURE() << "The box \"" << box->text().toStdString() << "\" stayed open after its answer";
                box->done(QDialog::Rejected);
            }
            return;
        }
        box->setProperty("qwAnswered", true);
        TShownBox shown;
        shown.Text = box->text().toStdString();
        shown.Caption = box->windowTitle().toStdString();
        TMsgDlgBtn which;
        for (QAbstractButton* b : box->buttons())
            if (!b->isHidden() && Meaning(b, which)) {
                shown.Buttons.push_back(which);
                shown.ButtonTexts.push_back(b->text().toStdString());
            }
        if (QPushButton* d = box->defaultButton(); d && Meaning(d, which)) {
            shown.HasDefault = true;
            shown.DefaultButton = which;
        }
        shown_.push_back(shown);
        if (script_.empty()) {
            ++unscripted_;
            if (shown.HasDefault)
                box->defaultButton()->click();
            else
                Escape(box);
            return;
        }
        Entry e = script_.front();
        script_.pop_front();
        switch (e.step) {
            case TStep::Escape: Escape(box); return;
            case TStep::CloseBox: box->close(); return;
            case TStep::Press: break;
        }
        for (QAbstractButton* b : box->buttons())
            if (!b->isHidden() && Meaning(b, which) && which == e.button) {
                b->click();
                return;
            }
        ADD_FAILURE() << "The scripted answer " << ButtonCaption(e.button) << " is not a button of the box \""
                      << shown.Text << "\"";
        Escape(box);
    }

    QTimer timer_;
    std::deque<Entry> script_;
    std::vector<TShownBox> shown_;
    int unscripted_ = 0;
};
