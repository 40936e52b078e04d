// The layout check over the controls of a shown form: each control's widget measured with its own style
// and font. Texts are measured as they are drawn: mnemonics taken out, the widget's own margins kept.
#include "tests/layout/support/LayoutCheck.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <set>

#include "platform/db/DB.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Grids.h"

namespace {

// The protected style-option builders of the widgets, reached through a member pointer.
template <class W, class O>
struct TOptionOf : W {
    // The pointer is formed inside a class derived from W, which is what gives access to the
    // protected member, but its type names W itself. OptionOf can therefore call it on a plain
    // widget, without a cast and without a TOptionOf object being made.
    static void (W::*Get())(O*) const { return &TOptionOf::initStyleOption; }
};
// The widget fills the option with its own current text, icon, state and size, so the style
// answers for the control as it stands now. An option built by hand would miss whatever the widget
// adds.
template <class W, class O>
O OptionOf(const W* w) {
    O option;
    (w->*TOptionOf<W, O>::Get())(&option);
    return option;
}

// A text as drawn where "&x" marks a mnemonic: "&&" shows one "&", a single "&" nothing.
QString WithoutMnemonics(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Stepping over the "&" and adding the next character unseen covers both cases: "Save &&
        // &Close" becomes "Save & Close". An "&" at the very end has nothing after it and is kept.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// Lines are measured one at a time because horizontalAdvance does not break at a newline and would
// add the lines up.
int WidestLine(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

QString Quoted(const QString& text) { return "\"" + text + "\""; }

// One walk over a form, made new for each check. Construction gathers the widgets of all controls,
// Walk then measures the visible ones, and the findings pile up in offences in the order the
// controls are visited.
class TLayoutWalk {
public:
    // The whole tree is collected before anything is measured, because OwnWidget must already know
    // the widgets of controls that the walk has not reached yet.
    TLayoutWalk(TWinControl* form, const TLayoutRules& rules) : form_(form), rules_(rules) { Collect(form); }

    void Walk(TControl* control) {
        QWidget* w = control->Widget();
        // A widget out of sight ends the whole branch. Controls on a page that is not in front are
        // thus passed over here, and LayoutOffencesOnEveryPage brings the other pages forward to
        // have them measured.
        if (!w || !w->isVisible()) return;
        Measure(control, w);
        if (auto* parent = dynamic_cast<TWinControl*>(control)) {
            Siblings(parent);
            for (int i = 0; i < parent->ControlCount(); ++i) Walk(parent->Controls(i));
        }
    }
    std::vector<std::string> offences;

private:
    void Collect(TControl* control) {
        // Hidden controls are collected too, as no visibility is asked for. The set says whose
        // widget it is, not whether it shows.
        if (control->Widget()) controlWidgets_.insert(control->Widget());
        if (auto* parent = dynamic_cast<TWinControl*>(control))
            for (int i = 0; i < parent->ControlCount(); ++i) Collect(parent->Controls(i));
    }
    // True for a widget that no control stands behind. Measure looks at such inner widgets on
    // behalf of the control around them; one with its own control is measured when the walk comes
    // to it and would otherwise be reported twice.
    bool OwnWidget(QWidget* w) const { return !controlWidgets_.count(w); }

    // The wording matters beyond the reader: LayoutOffencesOnEveryPage tells repeated findings by
    // this exact text, and the screen test searches it for pieces such as the control's name
    // followed by a colon and the fault.
    void Report(const TControl* control, const QString& what) {
        offences.push_back(form_->ClassName() + " / " + NameOf(control) + ": " + what.toStdString());
    }
    // A control without a name is described by its class, its parent and its caption, climbing
    // until a named ancestor or the top is reached. One captioned Year on pnlHead reads as (its
    // class on pnlHead "Year").
    static std::string NameOf(const TControl* control) {
        if (!control->Name().empty()) return control->Name();
        std::string name = "(" + control->ClassName();
        if (const TWinControl* p = control->Parent()) name += " on " + NameOf(p);
        return name + " \"" + control->Caption() + "\")";
    }

    // The widget's rectangle in the parent's client area, when the parent places it there.
    static bool InArea(const TControl* control, QWidget* area, QRect& r) {
        QWidget* w = control->Widget();
        // mapTo needs a true ancestor, so this is asked first. On false r keeps its old value and
        // must not be used.
        if (!area || !area->isAncestorOf(w)) return false;
        r = QRect(w->mapTo(area, QPoint(0, 0)), w->size());
        return true;
    }
    // A scroll box's client area is as large as its contents; its scroll bars reach the rest.
    static bool Scrolls(QWidget* area) {
        // The search starts at the area itself and goes up to the window, so a scroll area at any
        // level above counts.
        for (QWidget* p = area; p; p = p->parentWidget())
            if (qobject_cast<QScrollArea*>(p)) return true;
        return false;
    }

    // Place and font are checked for each control first, then the kind of control or widget picks
    // the text check. Most kinds return at once; what is left falls through to the labels and
    // edits held directly inside the widget.
    void Measure(TControl* control, QWidget* w) {
        if (TWinControl* parent = control->Parent()) {
            QWidget* area = parent->ClientWidget();
            QRect r;
            // The whole rectangle must lie inside, with touching the edge allowed. In an area 300
            // wide, a control at x 270 with width 30 passes, and at x 280 it is reported.
            if (InArea(control, area, r) && !Scrolls(area) && !area->rect().contains(r))
                Report(control, QString("lies outside %1's client area: %2,%3 %4x%5 in %6x%7")
                                    .arg(QString::fromStdString(NameOf(parent)))
                                    .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                    .arg(area->width()).arg(area->height()));
            // Only a control that says it takes its parent's font is compared, so a font set on
            // purpose is no offence. Family and pixel size are compared; weight and style may
            // differ.
            if (control->ParentFont() && parent->Widget() && parent->Widget()->isAncestorOf(w)) {
                const QFont mine = w->font(), theirs = parent->Widget()->font();
                if (mine.family() != theirs.family() || mine.pixelSize() != theirs.pixelSize())
                    Report(control, QString("font %1 %2px, not its parent's %3 %4px")
                                        .arg(mine.family()).arg(mine.pixelSize())
                                        .arg(theirs.family()).arg(theirs.pixelSize()));
            }
        }
        // The grids are told apart by control class before any widget cast, since their texts sit
        // in cells and titles that need the grid's own fonts and columns.
        if (auto* grid = dynamic_cast<TwwDBGrid*>(control)) return DataGrid(grid);
        if (auto* grid = dynamic_cast<TStringGrid*>(control)) return StringGrid(grid);
        if (auto* tool = qobject_cast<QToolButton*>(w)) return ToolButton(control, tool);
        if (auto* button = qobject_cast<QPushButton*>(w)) return PushButton(control, button);
        if (auto* box = qobject_cast<QCheckBox*>(w)) return CheckLike(control, box, QStyle::SE_CheckBoxContents);
        if (auto* radio = qobject_cast<QRadioButton*>(w)) return CheckLike(control, radio, QStyle::SE_RadioButtonContents);
        if (auto* label = qobject_cast<QLabel*>(w)) return Label(control, label);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return LineEdit(control, edit);
        if (auto* combo = qobject_cast<QComboBox*>(w)) return Combo(control, combo);
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) return Tabs(control, tabs);
        // There is no return here: a group box has its title measured and then goes on to its
        // inner labels and edits like any other container.
        if (auto* group = qobject_cast<QGroupBox*>(w)) GroupBox(control, group);
        if (auto* list = qobject_cast<QListWidget*>(w)) return List(control, list);
        if (auto* tree = qobject_cast<QTreeWidget*>(w)) return Tree(control, tree);
        // The labels a control keeps in its own widget (a panel's caption, the status bar's panels).
        for (QLabel* inner : w->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (inner->isVisible() && OwnWidget(inner)) Label(control, inner);
        // Only direct children are taken. Findings carry the name of the outer control, as the
        // inner edit has no control name of its own.
        for (QLineEdit* inner : w->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
            if (inner->isVisible() && OwnWidget(inner)) LineEdit(control, inner);
    }

    // Exactly filling the room is still a fit: 60 px in 60 passes, 61 px in 60 is reported. The
    // where text goes in front of the quoted text to tell a title, cell, row or tab from the
    // control's own caption.
    void Fits(const TControl* control, const QString& text, int needed, int room, const char* where = "") {
        if (needed > room)
            Report(control, QString("%1%2 needs %3 px, has %4").arg(where).arg(Quoted(text)).arg(needed).arg(room));
    }
    void FitsHeight(const TControl* control, const QString& text, int needed, int room) {
        if (needed > room)
            Report(control, QString("%1 needs %2 px of height, has %3").arg(Quoted(text)).arg(needed).arg(room));
    }

    void Label(const TControl* control, QLabel* label) {
        // QLabel treats "&" as a mnemonic only when it has a buddy; without one the character is
        // drawn and has to be counted.
        const QString text = label->buddy() ? WithoutMnemonics(label->text()) : label->text();
        if (text.isEmpty() || !label->pixmap().isNull()) return;
        const QFontMetrics fm = label->fontMetrics();
        const QRect room = label->contentsRect().marginsRemoved(QMargins(label->margin(), label->margin(),
                                                                            label->margin(), label->margin()));
        // Wrapped text breaks to the width it gets, so only its height can fall short.
        // heightForWidth already includes the label's margins, which is why it is held against the
        // full height and not against room.
        if (label->wordWrap()) {
            FitsHeight(control, text, label->heightForWidth(label->width()), label->height());
            return;
        }
        // This follows QLabel's own rule for a negative indent: half the width of an "x" when the
        // label has a frame, otherwise nothing.
        const int indent = label->indent() < 0 ? (label->frameWidth() > 0 ? fm.horizontalAdvance('x') / 2 : 0) : label->indent();
        Fits(control, text, WidestLine(fm, text), room.width() - indent);
        // Two newlines make three lines, so a font 16 px high needs 48 px.
        FitsHeight(control, text, fm.height() * static_cast<int>(text.count('\n') + 1), room.height());
    }

    void PushButton(const TControl* control, QPushButton* button) {
        const QString text = WithoutMnemonics(button->text());
        if (text.isEmpty()) return;
        QStyleOptionButton option = OptionOf<QPushButton, QStyleOptionButton>(button);
        // The style is asked for the contents rectangle because its borders and padding differ
        // from style to style.
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        int needed = button->fontMetrics().horizontalAdvance(text);
        // A picture adds its width and 4 px more: a 40 px text with a 16 px icon needs 60 px.
        if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
        Fits(control, text, needed, room.width());
        FitsHeight(control, text, button->fontMetrics().height(), room.height());
    }

    void CheckLike(const TControl* control, QAbstractButton* button, QStyle::SubElement contents) {
        const QString text = WithoutMnemonics(button->text());
        if (text.isEmpty()) return;
        QStyleOptionButton option;
        // The option builder belongs to the exact widget class. The cast in the else branch holds
        // because Measure sends only check boxes and radio buttons here, each with the contents
        // element of its own kind.
        if (auto* box = qobject_cast<QCheckBox*>(button)) option = OptionOf<QCheckBox, QStyleOptionButton>(box);
        else option = OptionOf<QRadioButton, QStyleOptionButton>(static_cast<QRadioButton*>(button));
        const QRect room = button->style()->subElementRect(contents, &option, button);
        int needed = button->fontMetrics().horizontalAdvance(text);
        if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
        Fits(control, text, needed, room.width());
        FitsHeight(control, text, button->fontMetrics().height(), room.height());
    }

    void ToolButton(const TControl* control, QToolButton* tool) {
        const QString text = WithoutMnemonics(tool->text());
        const bool picture = !tool->icon().isNull() && tool->toolButtonStyle() != Qt::ToolButtonTextOnly;
        // An icon-only button without an icon counts as captioned, since Qt then draws its text
        // instead.
        const bool caption = !text.isEmpty() && (tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull());
        // Separators and dividers are meant to be empty, so they leave before the test for a
        // missing picture and caption.
        if (auto* t = dynamic_cast<const TToolButton*>(control); t && (t->Style() == tbsSeparator || t->Style() == tbsDivider))
            return;
        if (!picture && !caption) {
            Report(control, "shows neither a picture nor a caption");
            return;
        }
        if (!caption) return;
        QStyleOptionToolButton option = OptionOf<QToolButton, QStyleOptionToolButton>(tool);
        // The frame is taken off on both sides, then the menu arrow if the button has one: 80 px
        // with a 2 px frame and a 12 px arrow leaves 64 px.
        int room = tool->width() - 2 * tool->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, tool);
        if (tool->popupMode() == QToolButton::MenuButtonPopup)
            room -= tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, tool);
        int needed = tool->fontMetrics().horizontalAdvance(text);
        // A picture beside the caption costs width, one above it costs height, so each style adds
        // to only one of the two sums.
        if (picture && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) needed += tool->iconSize().width() + 4;
        Fits(control, text, needed, room);
        int height = tool->fontMetrics().height();
        if (picture && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) height += tool->iconSize().height();
        FitsHeight(control, text, height, tool->height());
    }

    void LineEdit(const TControl* control, QLineEdit* edit) {
        // displayText is what is drawn, so a masked entry is measured by its mask characters and
        // not by its content.
        const QString text = edit->displayText();
        if (text.isEmpty()) return;
        QStyleOptionFrame option = OptionOf<QLineEdit, QStyleOptionFrame>(edit);
        QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
        // Buttons inside the edit (a lookup's ellipsis) take their side of the room.
        for (QWidget* inner : edit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!inner->isVisible() || inner->width() <= 0) continue;
            // The half in which the button's centre lies decides which side shrinks. In an edit
            // 100 wide, a button at x 82 with width 18 has its centre at 90, so the text must end
            // by x 81. QRect's right edge is inclusive, hence the 1 taken off or added.
            if (inner->geometry().center().x() > edit->width() / 2) room.setRight(std::min(room.right(), inner->x() - 1));
            else room.setLeft(std::max(room.left(), inner->geometry().right() + 1));
        }
        // The edit keeps two pixels each side and a caret's width behind the text.
        Fits(control, text, edit->fontMetrics().horizontalAdvance(text) + 1, room.width() - 4);
        FitsHeight(control, text, edit->fontMetrics().height(), room.height());
    }

    void Combo(const TControl* control, QComboBox* combo) {
        // An editable box draws its text in its inner edit, so that edit's room counts; the
        // finding still carries the box's name.
        if (combo->isEditable() && combo->lineEdit()) return LineEdit(control, combo->lineEdit());
        const QString text = combo->currentText();
        if (text.isEmpty()) return;
        QStyleOptionComboBox option = OptionOf<QComboBox, QStyleOptionComboBox>(combo);
        const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const QFontMetrics fm = combo->fontMetrics();
        int needed = fm.horizontalAdvance(text) + 2;
        // A box named in the rules has its tabs expanded as its owner draws them. A stop of 10
        // characters at an average width of 7 px falls every 70 px; the lower bound of 1 keeps the
        // stop positive. The rectangle is made very wide so that it does not limit the text.
        for (const auto& [name, chars] : rules_.TabStops)
            if (name == control->Name())
                needed = fm.boundingRect(QRect(0, 0, 100000, 1000), Qt::TextSingleLine | Qt::TextExpandTabs, text,
                                         std::max(chars * fm.averageCharWidth(), 1)).width() + 2;
        if (!combo->itemIcon(combo->currentIndex()).isNull()) needed += combo->iconSize().width() + 4;
        Fits(control, text, needed, room.width());
        FitsHeight(control, text, combo->fontMetrics().height(), room.height());
    }

    void Tabs(const TControl* control, QTabWidget* tabs) {
        QTabBar* bar = tabs->tabBar();
        const int padding = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            const QRect r = bar->tabRect(i);
            const QString text = WithoutMnemonics(bar->tabText(i));
            // Two tests are needed: a tab may lie outside the bar, and the bar itself may reach
            // past the tab widget that holds it.
            if (!bar->rect().contains(r) || !tabs->rect().contains(QRect(bar->mapTo(tabs, r.topLeft()), r.size())))
                Report(control, QString("tab %1 lies outside the tab row").arg(Quoted(text)));
            Fits(control, text, bar->fontMetrics().horizontalAdvance(text) + padding, r.width(), "tab ");
        }
    }

    void GroupBox(const TControl* control, QGroupBox* group) {
        const QString text = WithoutMnemonics(group->title());
        if (text.isEmpty()) return;
        QStyleOptionGroupBox option = OptionOf<QGroupBox, QStyleOptionGroupBox>(group);
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        // The title must fit both the label the style gives it and the group's right edge: with
        // the label at x 9 in a group 100 wide, at most 91 px remain.
        Fits(control, text, group->fontMetrics().horizontalAdvance(text), std::min(label.width(), group->width() - label.x()));
    }

    // A list's rows are read where they are: each must fit the list's width unless the list scrolls
    // sideways to it.
    void List(const TControl* control, QListWidget* list) {
        if (list->horizontalScrollBar()->isVisible()) return;
        const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        for (int i = 0; i < list->count(); ++i) {
            const QRect r = list->visualItemRect(list->item(i));
            // Rows scrolled out of view are skipped; a row that shows in part is measured.
            if (!r.intersects(list->viewport()->rect())) continue;
            const QString text = list->item(i)->text();
            int needed = list->fontMetrics().horizontalAdvance(text) + margin;
            // An icon brings a margin of its own. With a margin of 6, a 100 px text and a 16 px
            // icon need 128 px.
            if (!list->item(i)->icon().isNull()) needed += list->iconSize().width() + margin;
            Fits(control, text, needed, list->viewport()->width(), "row ");
        }
    }

    // Only the column titles are measured here, not the rows.
    void Tree(const TControl* control, QTreeWidget* tree) {
        QHeaderView* header = tree->header();
        const int margin = 2 * tree->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < tree->columnCount(); ++c) {
            if (tree->isColumnHidden(c) || header->isHidden()) continue;
            const QString title = tree->headerItem()->text(c);
            const int x = header->sectionViewportPosition(c);
            // A column cut by either edge of the view is left out, as its visible part says
            // nothing about its real width.
            if (x < 0 || x + header->sectionSize(c) > header->viewport()->width()) continue;
            Fits(control, title, header->fontMetrics().horizontalAdvance(title) + margin, header->sectionSize(c), "title ");
        }
    }

    void DataGrid(TwwDBGrid* grid) {
        auto* view = qobject_cast<QTableView*>(grid->Widget());
        if (!view || !view->model()) return;
        QAbstractItemModel* model = view->model();
        // Titles and cells have separate fonts in the grid, so each gets its own metrics.
        const QFontMetrics cells(ToQFont(*grid->Font())), titles(ToQFont(*grid->TitleFont()));
        const int viewWidth = view->viewport()->width(), viewHeight = view->viewport()->height();
        // One index serves the model, the view and the grid's columns, so the loop stops at the
        // shorter count to keep Columns(c) valid.
        for (int c = 0; c < model->columnCount() && c < grid->ColumnCount(); ++c) {
            const int x = view->columnViewportPosition(c), width = view->columnWidth(c);
            // A column cut by the grid's edge is reached by the scroll bar.
            if (view->isColumnHidden(c) || x < 0 || x + width > viewWidth) continue;
            // The cell's text runs between two pixels from each side, left of the grid line.
            const int room = width - 1 - 4;
            TField* field = grid->Columns(c).Field();
            const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            int image = 0;
            // The grid's own handler is asked which picture the title carries. An index outside
            // the image list means none; otherwise the picture's width and 2 px are added to the
            // title's need.
            if (grid->TitleImageList() && grid->OnCalcTitleImage) {
                TwwTitleImageAttributes a;
                grid->OnCalcTitleImage(grid, field, a);
                if (a.ImageIndex >= 0 && a.ImageIndex < grid->TitleImageList()->Count()) image = grid->TitleImageList()->Width() + 2;
            }
            if (!view->horizontalHeader()->isHidden()) Fits(grid, title, titles.horizontalAdvance(title) + image, room, "title ");
            // From here on only plain one-line cells are measured. A column with a control kind of
            // its own, or a grid that wraps words, has had its title checked and is done.
            if (!grid->ControlTypeOf(field).Kind.empty() || (grid->Options() & dgWordWrap)) continue;
            for (int r = 0; r < model->rowCount(); ++r) {
                const int y = view->rowViewportPosition(r);
                // A row cut by the bottom edge is still read, because only widths are compared.
                if (y < 0 || y >= viewHeight) continue;
                const QString text = model->data(model->index(r, c), Qt::DisplayRole).toString();
                Fits(grid, text, cells.horizontalAdvance(text), room, "cell ");
            }
        }
    }

    void StringGrid(TStringGrid* grid) {
        const QFontMetrics fm(ToQFont(*grid->Font()));
        for (int r = 0; r < grid->RowCount(); ++r)
            for (int c = 0; c < grid->ColCount(); ++c) {
                const TRect cell = grid->CellRect(c, r);
                // A cell with no width on screen or one running past the client area is skipped.
                // The rest must fit in the cell's width less 2 px.
                if (cell.Width() <= 0 || cell.Right > grid->ClientWidth()) continue;
                const QString text = QString::fromStdString(grid->Cells(c, r));
                if (!text.isEmpty()) Fits(grid, text, fm.horizontalAdvance(text), cell.Width() - 2, "cell ");
            }
    }

    bool Placed(const std::string& upper, const std::string& lower) const {
        // The pairs are ordered, upper name first, and "*" as the lower name allows the upper
        // control over any sibling.
        for (const auto& [u, l] : rules_.PlacedOver)
            if (u == upper && (l == "*" || l == lower)) return true;
        return false;
    }

    void Siblings(TWinControl* parent) {
        QWidget* area = parent->ClientWidget();
        std::vector<std::pair<TControl*, QRect>> shown;
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            QRect r;
            // Only siblings that can be seen and sit in the same client area are compared, all in
            // that area's coordinates.
            if (c->Widget() && c->Widget()->isVisible() && InArea(c, area, r) && !r.isEmpty()) shown.emplace_back(c, r);
        }
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const auto& [a, ra] = shown[i];
                const auto& [b, rb] = shown[j];
                // Controls that merely touch do not intersect: one at x 0 with width 50 ends at
                // 49, its neighbour starts at 50. The rules are asked both ways round because the
                // order of the controls does not tell which was declared the upper one.
                if (!ra.intersects(rb) || Placed(a->Name(), b->Name()) || Placed(b->Name(), a->Name())) continue;
                const QRect both = ra.intersected(rb);
                Report(a, QString("overlaps %1 by %2x%3 at %4,%5")
                              .arg(QString::fromStdString(NameOf(b))).arg(both.width()).arg(both.height())
                              .arg(both.x()).arg(both.y()));
            }
    }

    TWinControl* form_;
    // Held by reference, so the rules must outlive the walk; LayoutOffences keeps the walk within
    // its own call.
    const TLayoutRules& rules_;
    std::set<const QWidget*> controlWidgets_;
};

// An outer page control is added before those nested in it, and that is the order in which their
// pages are turned.
void CollectPageControls(TWinControl* control, std::vector<TPageControl*>& out) {
    if (auto* pages = dynamic_cast<TPageControl*>(control)) out.push_back(pages);
    for (int i = 0; i < control->ControlCount(); ++i)
        if (auto* child = dynamic_cast<TWinControl*>(control->Controls(i))) CollectPageControls(child, out);
}

void Settle() {
    // Handling one round of events can post more, such as new layouts and repaints, so several
    // rounds are run before measuring.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

// No events are processed here: widgets are measured exactly where they stand, so a test can move
// or resize one and check at once. The walk starts at the form's children; the form itself is not
// measured.
std::vector<std::string> LayoutOffences(TWinControl* form, const TLayoutRules& rules) {
    TLayoutWalk walk(form, rules);
    for (int i = 0; i < form->ControlCount(); ++i) walk.Walk(form->Controls(i));
    return walk.offences;
}

std::vector<std::string> LayoutOffencesOnEveryPage(TWinControl* form, const TLayoutRules& rules,
                                                   const std::function<void(const std::string&)>& onPage) {
    std::vector<std::string> all;
    // Controls outside the pages are measured again on each page turned, so a finding is kept only
    // the first time its text appears.
    std::set<std::string> seen;
    auto add = [&](const std::vector<std::string>& found) {
        for (const std::string& o : found)
            if (seen.insert(o).second) all.push_back(o);
    };
    Settle();
    add(LayoutOffences(form, rules));
    // The empty name stands for the form as it was found, before any page is turned.
    if (onPage) onPage("");
    std::vector<TPageControl*> controls;
    CollectPageControls(form, controls);
    for (TPageControl* pages : controls) {
        TTabSheet* before = pages->ActivePage();
        for (int i = 0; i < pages->PageCount(); ++i) {
            TTabSheet* page = pages->Pages(i);
            // The page in front was measured in the first pass, and a page without a visible tab
            // is one the user cannot reach.
            if (page == before || !page->TabVisible() || !pages->Widget()->isVisible()) continue;
            // The page is brought to the front as a click on its tab does.
            pages->Tabs()->setCurrentIndex(pages->Tabs()->indexOf(page->Widget()));
            Settle();
            add(LayoutOffences(form, rules));
            // Called while the page is still in front, so a picture taken by the caller shows what
            // was just measured.
            if (onPage) onPage(page->Name());
        }
        // The page found in front is put back before the next page control is handled, so pages
        // are turned from the same starting state and the caller gets the form as it was. With no
        // active page there is nothing to put back.
        if (before) pages->Tabs()->setCurrentIndex(pages->Tabs()->indexOf(before->Widget()));
        Settle();
    }
    return all;
}

bool SaveLayoutShot(TWinControl* form, const std::string& folder, const std::string& name) {
    // The top-level window is taken, so a control inside a form also yields a picture of its whole
    // window.
    QWidget* window = form->Widget() ? form->Widget()->window() : nullptr;
    // mkpath also succeeds when the folder already exists; false means no widget, no folder or a
    // failed save.
    if (!window || !QDir().mkpath(QString::fromStdString(folder))) return false;
    return window->grab().save(QString::fromStdString(folder + "/" + name + ".png"));
}
