// Date, phrase, calculator, list, text and character pickers over Qt widgets.
#include "host/QtPickers.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "host/Calculator.h"
#include "platform/net/SocketClient.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Strings are UTF-8 on the host's side. The length is passed along, so a zero inside the text does
// not cut it short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// A dialog with a layout and OK/Cancel; the caller adds its widgets before Run.
class TPickerDialog : public QDialog {
public:
    // The active window becomes the parent, which keeps the dialog in front of it. Without an
    // active window the parent is null and the dialog stands alone.
    explicit TPickerDialog(const QString& title) : QDialog(QApplication::activeWindow()) {
        setWindowTitle(title);
        layout_ = new QVBoxLayout(this);
        buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    void Add(QWidget* w) { layout_->addWidget(w); }
    // The buttons join the layout only now, so they end up below everything the caller added. exec
    // runs its own event loop and returns when the dialog is closed; closing the window counts as
    // cancel.
    bool Run() {
        layout_->addWidget(buttons_);
        return exec() == QDialog::Accepted;
    }
    QDialogButtonBox* Buttons() const { return buttons_; }

private:
    QVBoxLayout* layout_;
    QDialogButtonBox* buttons_;
};

}  // namespace

std::optional<std::string> TQtPickers::PickDate(const std::string& initial, bool rocYear) {
    TPickerDialog dialog(QStringLiteral("选择日期"));
    auto* calendar = new QCalendarWidget(&dialog);
    // In Qt's format "MM" is the month, while "mm" would be minutes. An empty or malformed initial
    // text gives an invalid date, and the calendar then starts at today.
    QDate start = QDate::fromString(Q(initial), QStringLiteral("yyyyMMdd"));
    calendar->setSelectedDate(start.isValid() ? start : QDate::currentDate());
    dialog.Add(calendar);
    if (rocYear) {
        // Kinds 4 and 5 count years from 1911; the calendar itself keeps the common era.
        auto* roc = new QLabel(&dialog);
        // Follows the page on view, not the selected day: turning to a month of 2024 shows 113.
        // The answer stays in the common era.
        auto show = [roc, calendar] { roc->setText(QStringLiteral("民国 %1 年").arg(calendar->yearShown() - 1911)); };
        QObject::connect(calendar, &QCalendarWidget::currentPageChanged, roc, show);
        // The signal comes only when the page changes, so the first text is set by hand.
        show();
        dialog.Add(roc);
    }
    // Double-clicking a day, or pressing Enter on it, answers at once without the OK button.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    if (!dialog.Run()) return std::nullopt;
    return S(calendar->selectedDate().toString(QStringLiteral("yyyyMMdd")));
}

// The answer is the text of the edit line, not the list entry. Choosing a phrase copies it there,
// replacing what was typed, and it can still be changed before OK.
std::optional<std::string> TQtPickers::PickPhrase(const std::vector<std::string>& phrases, const std::string& current) {
    TPickerDialog dialog(QStringLiteral("常用语"));
    auto* list = new QListWidget(&dialog);
    for (auto& p : phrases) list->addItem(Q(p));
    auto* edit = new QLineEdit(Q(current), &dialog);
    QObject::connect(list, &QListWidget::currentTextChanged, edit, &QLineEdit::setText);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    dialog.Add(list);
    dialog.Add(edit);
    if (!dialog.Run()) return std::nullopt;
    return S(edit->text());
}

std::optional<std::string> TQtPickers::Calculate(const std::string& expression) {
    TPickerDialog dialog(QStringLiteral("计算器"));
    auto* edit = new QLineEdit(Q(expression), &dialog);
    auto* result = new QLabel(&dialog);
    dialog.Add(edit);
    dialog.Add(result);
    std::string value;
    // Evaluates the text as it stands and shows either the value or the error message. On failure
    // value keeps its former content, so callers must look at the result before using it.
    auto evaluate = [&]() -> bool {
        try {
            value = CalcValueText(EvaluateExpression(S(edit->text())));
            result->setText(QStringLiteral("= ") + Q(value));
            return true;
        } catch (const std::exception& e) {  // runs from a Qt signal: nothing may leave it
            result->setText(Q(e.what()));
            return false;
        }
    };
    QObject::connect(edit, &QLineEdit::textChanged, result, [&] { evaluate(); });
    // Shows the result of the starting expression, as textChanged has not fired for it.
    evaluate();
    // OK only with a value: a malformed expression keeps the calculator open.
    QObject::disconnect(dialog.Buttons(), &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(dialog.Buttons(), &QDialogButtonBox::accepted, &dialog, [&] {
        if (evaluate()) dialog.accept();
    });
    if (!dialog.Run()) return std::nullopt;
    // Set by the evaluate call that let the dialog close, so it belongs to the final text.
    return value;
}

std::optional<int> TQtPickers::PickRow(const std::string& caption, const std::vector<std::string>& columns,
                                       const std::vector<std::vector<std::string>>& rows) {
    TPickerDialog dialog(Q(caption));
    auto* table = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(columns.size()), &dialog);
    QStringList headers;
    for (auto& c : columns) headers << Q(c);
    table->setHorizontalHeaderLabels(headers);
    // Rows may be ragged. With three columns, a row of five cells loses its last two, and a row of
    // two leaves the third cell empty.
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size() && c < columns.size(); ++c)
            table->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(Q(rows[r][c])));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without this a double click would open a cell editor, while here it means choosing the row.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    // Preselecting the first row lets OK answer 0 straight away.
    if (!rows.empty()) table->selectRow(0);
    QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog, &QDialog::accept);
    dialog.Add(table);
    // An empty list has no current row, so currentRow is -1 and even OK answers nothing. The table
    // is not sorted, so its row number is also the index into rows.
    if (!dialog.Run() || table->currentRow() < 0) return std::nullopt;
    return table->currentRow();
}

// Only the ok flag tells cancel from an answer: OK on an empty line returns "", cancel returns
// nothing.
std::optional<std::string> TQtPickers::EnterText(const std::string& caption, const std::string& initial) {
    bool ok = false;
    QString text = QInputDialog::getText(QApplication::activeWindow(), Q(caption), Q(caption), QLineEdit::Normal,
                                         Q(initial), &ok);
    if (!ok) return std::nullopt;
    return S(text);
}

std::optional<std::string> TQtPickers::PickCharacter(const std::vector<std::string>& characters) {
    TPickerDialog dialog(QStringLiteral("特殊字符"));
    auto* list = new QListWidget(&dialog);
    // Icon mode lays the characters out side by side instead of one per line.
    list->setViewMode(QListView::IconMode);
    for (auto& c : characters) list->addItem(Q(c));
    if (!characters.empty()) list->setCurrentRow(0);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    dialog.Add(list);
    // With no characters there is no current item, and reading its text would go through a null
    // pointer.
    if (!dialog.Run() || !list->currentItem()) return std::nullopt;
    return S(list->currentItem()->text());
}

// The callback returns false on cancel and leaves password untouched. OK on an empty line counts
// as an answer with an empty password. The input is masked while it is typed.
void InstallQtPasswordPrompt() {
    SetPasswordPrompt([](const std::string& host, const std::string& account, std::string& password) {
        bool ok = false;
        QString text = QInputDialog::getText(QApplication::activeWindow(), Q("Application server " + host),
                                             Q("Password of " + account + ":"), QLineEdit::Password, QString(), &ok);
        if (!ok) return false;
        password = text.toStdString();
        return true;
    });
}
