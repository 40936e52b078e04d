// The pickers' Qt dialogs, offscreen: each is answered by pressing OK or Cancel on the modal dialog.
#include "host/QtPickers.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Once the modal dialog is up: lets the test touch it, then presses the button.
void WhenShown(std::function<void(QDialog*)> touch, QDialogButtonBox::StandardButton press) {
    // The timer fires once an event loop runs, which is the modal dialog's own loop inside the
    // picker call. WhenShown must therefore come before that blocking call, and the lambda
    // captures by value because WhenShown has returned by then.
    QTimer::singleShot(0, [touch, press] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (touch) touch(dialog);
        auto* box = dialog->findChild<QDialogButtonBox*>();
        // A dialog without a button box, or without the wanted button, is closed directly with the
        // matching result.
        if (box && box->button(press)) {
            box->button(press)->click();
        } else if (press == QDialogButtonBox::Cancel) {
            dialog->reject();
        } else {
            dialog->accept();
        }
    });
}

TEST(QtPickersTest, DatePicker) {
    TQtPickers pickers;
    WhenShown(nullptr, QDialogButtonBox::Ok);
    EXPECT_EQ(pickers.PickDate("20250315", false), std::optional<std::string>("20250315"));
    // The leap day comes back as the Gregorian "20240229" even though the second argument, roc, is
    // true.
    WhenShown([](QDialog* d) { d->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2024, 2, 29)); },
              QDialogButtonBox::Ok);
    EXPECT_EQ(pickers.PickDate("20250315", true), std::optional<std::string>("20240229"));
    WhenShown(nullptr, QDialogButtonBox::Cancel);
    EXPECT_EQ(pickers.PickDate("20250315", false), std::nullopt);
}

TEST(QtPickersTest, PhrasePicker) {
    TQtPickers pickers;
    WhenShown([](QDialog* d) { d->findChild<QListWidget*>()->setCurrentRow(1); }, QDialogButtonBox::Ok);
    EXPECT_EQ(pickers.PickPhrase({"年度", "期间"}, "x"), std::optional<std::string>("期间"));
    // No row is selected here, so OK answers the current text passed in, "typed".
    WhenShown(nullptr, QDialogButtonBox::Ok);
    EXPECT_EQ(pickers.PickPhrase({"年度"}, "typed"), std::optional<std::string>("typed"));
}

TEST(QtPickersTest, CalculatorKeepsOpenOnABadExpression) {
    TQtPickers pickers;
    WhenShown(nullptr, QDialogButtonBox::Ok);
    EXPECT_EQ(pickers.Calculate("6*7"), std::optional<std::string>("42"));
    // OK on "1+" does nothing; the test then fixes the text and presses OK again.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // Both clicks happen in one callback while Calculate is still blocked. If the first click
        // closed the dialog, the visibility check would fail and the corrected text would come too
        // late to give "3".
        ok->click();
        EXPECT_TRUE(dialog->isVisible());
        dialog->findChild<QLineEdit*>()->setText("1+2");
        ok->click();
    });
    EXPECT_EQ(pickers.Calculate("1+"), std::optional<std::string>("3"));
}

TEST(QtPickersTest, RowAndCharacterPickers) {
    TQtPickers pickers;
    WhenShown(nullptr, QDialogButtonBox::Ok);
    // The answer is an index into the rows, so an untouched OK gives 0 for the first row, which
    // must stay distinct from the nullopt of a cancel.
    EXPECT_EQ(pickers.PickRow("PERMG", {"MG001", "MG002"}, {{"2024", "20240101"}, {"2025", "20250101"}}),
              std::optional<int>(0));
    WhenShown(nullptr, QDialogButtonBox::Cancel);
    EXPECT_EQ(pickers.PickRow("PERMG", {"MG001"}, {{"2024"}}), std::nullopt);
    WhenShown(nullptr, QDialogButtonBox::Ok);
    EXPECT_EQ(pickers.PickCharacter({"★", "☆"}), std::optional<std::string>("★"));
}

}  // namespace
