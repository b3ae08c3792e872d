#include "platform/qt/DialogWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace qtui {

using ui::Kind;

QString LabelText(const std::string& text)
{
    QString out;
    const QString in = QString::fromStdString(text);
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == QLatin1Char('&') && i + 1 < in.size()) {
            ++i;  // "&&" keeps the second one; "&x" keeps only x
        }
        out += in[i];
    }
    return out;
}

namespace {

// A picture control: draws its named artwork, or a plain frame with its words when the
// program registered none under that name.
class PictureWidget : public QWidget {
public:
    PictureWidget(const ArtworkRegistry& artwork, const ui::ControlTemplate& tmpl, QWidget* parent)
        : QWidget(parent), artwork_(artwork), tmpl_(tmpl)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (artwork_.Paint(tmpl_.resource, painter, rect())) return;
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromStdString(tmpl_.caption));
    }

private:
    const ArtworkRegistry& artwork_;
    ui::ControlTemplate tmpl_;
};

QStringList ToQt(const std::vector<std::string>& items)
{
    QStringList out;
    for (const std::string& s : items) out << QString::fromStdString(s);
    return out;
}

QIcon IconFrom(const ArtworkRegistry& artwork, const std::string& name)
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) icon.addPixmap(artwork.Render(name, QSize(size, size)));
    return icon;
}

}  // namespace

DialogWindow::DialogWindow(ui::DialogModel& model, const ArtworkRegistry& artwork, QWidget* owner)
    : QDialog(owner), model_(model), artwork_(artwork),
      units_(DialogFont(model.Template().fontName, model.Template().fontPoints))
{
    const ui::DialogTemplate& t = model.Template();
    Qt::WindowFlags flags = (owner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (t.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setFont(DialogFont(t.fontName, t.fontPoints));
    setWindowTitle(QString::fromStdString(t.caption));
    if (!t.icon.empty() && artwork.Has(t.icon)) setWindowIcon(IconFrom(artwork, t.icon));

    int menuHeight = 0;
    if (!t.menus.empty()) {
        menuBar_ = new QMenuBar(this);
        menuBar_->setNativeMenuBar(false);
        for (const ui::MenuTemplate& m : t.menus) {
            QMenu* menu = menuBar_->addMenu(QString::fromStdString(m.caption));
            for (const ui::MenuItem& item : m.items) {
                if (item.caption.empty() && item.command == 0) {
                    menu->addSeparator();
                    continue;
                }
                QAction* action = menu->addAction(QString::fromStdString(item.caption));
                const int command = item.command;
                connect(action, &QAction::triggered, this,
                        [this, command] { model_.UserCommand(command); });
            }
        }
        menuHeight = menuBar_->sizeHint().height();
    }

    const QSize client(units_.X(t.width), units_.Y(t.height));
    client_ = new QWidget(this);
    client_->setGeometry(0, menuHeight, client.width(), client.height());
    if (menuBar_) menuBar_->setGeometry(0, 0, client.width(), menuHeight);
    setFixedSize(client.width(), client.height() + menuHeight);

    const std::vector<ui::Control>& controls = model.Controls();
    widgets_.reserve(controls.size());
    for (size_t i = 0; i < controls.size(); ++i) widgets_.push_back(Create(i, controls[i]));
    // Frames and artwork lie under the controls they frame or share space with (the
    // station's banner and logo sit over rows that only its full set-up shows) and never
    // take their clicks.
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].tmpl.kind == Kind::GroupBox || controls[i].tmpl.kind == Kind::Picture)
            widgets_[i]->lower();
    for (size_t i = 0; i < controls.size(); ++i) Apply(i);

    model_.AttachView(this);
}

DialogWindow::~DialogWindow()
{
    if (model_.View() == this) model_.AttachView(nullptr);
}

QWidget* DialogWindow::WidgetFor(int id) const
{
    const std::vector<ui::Control>& controls = model_.Controls();
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].tmpl.id == id) return widgets_[i];
    return nullptr;
}

QWidget* DialogWindow::Create(size_t index, const ui::Control& control)
{
    const ui::ControlTemplate& t = control.tmpl;
    const int id = t.id;
    QRect geometry = units_.ToPixels(t.rect);
    QWidget* w = nullptr;

    auto afterInput = [this, index] { Apply(index); };

    switch (t.kind) {
    case Kind::Label: {
        auto* label = new QLabel(client_);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        Qt::Alignment h = (t.style & ui::STYLE_RIGHT_ALIGN) ? Qt::AlignRight
                          : (t.style & ui::STYLE_CENTER)    ? Qt::AlignHCenter
                                                            : Qt::AlignLeft;
        label->setAlignment(h | Qt::AlignTop);
        w = label;
        break;
    }
    case Kind::PushButton: {
        auto* button = new QPushButton(client_);
        button->setAutoDefault(false);
        button->setDefault((t.style & ui::STYLE_DEFAULT_BUTTON) != 0);
        connect(button, &QPushButton::clicked, this, [this, id, afterInput] {
            // The standard buttons are the dialog's OK and cancel, as Enter and Escape are.
            if (id == ui::ID_OK)
                model_.UserOk();
            else if (id == ui::ID_CANCEL)
                model_.UserCancel();
            else
                model_.UserClick(id);
            afterInput();
        });
        w = button;
        break;
    }
    case Kind::CheckBox:
    case Kind::RadioButton: {
        QAbstractButton* box;
        if (t.kind == Kind::CheckBox) {
            box = new QCheckBox(client_);
        } else {
            auto* radio = new QRadioButton(client_);
            radio->setAutoExclusive(false);  // each one a group of its own
            box = radio;
        }
        // The model decides the check state; the widget's own toggle is overwritten.
        connect(box, &QAbstractButton::clicked, this, [this, id, afterInput] {
            model_.UserClick(id);
            afterInput();
        });
        w = box;
        break;
    }
    case Kind::EditBox: {
        auto* edit = new QLineEdit(client_);
        edit->setReadOnly((t.style & ui::STYLE_READ_ONLY) != 0);
        if (t.style & ui::STYLE_SHOW_END) edit->installEventFilter(&showEnd_);
        connect(edit, &QLineEdit::textEdited, this, [this, id, afterInput](const QString& text) {
            model_.UserType(id, text.toStdString());
            afterInput();
        });
        w = edit;
        break;
    }
    case Kind::DropDownCombo: {
        auto* combo = new QComboBox(client_);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // The template's height includes the dropped list; the closed box is one line.
        geometry.setHeight(std::min(geometry.height(), combo->sizeHint().height()));
        connect(combo, QOverload<int>::of(&QComboBox::activated), this,
                [this, id, afterInput](int row) {
                    if (applying_) return;
                    model_.UserSelect(id, row);
                    afterInput();
                });
        connect(combo->lineEdit(), &QLineEdit::textEdited, this,
                [this, id, afterInput](const QString& text) {
                    model_.UserType(id, text.toStdString());
                    afterInput();
                });
        // The box rewrites its own field at times (Enter puts back the current entry's text,
        // completion adds to what was typed) without telling anyone; none of that is the
        // user's choice, so the field shows the model's text again once the box is done.
        connect(combo->lineEdit(), &QLineEdit::textChanged, this, [this, index] {
            if (applying_) return;
            QTimer::singleShot(0, this, [this, index] { Apply(index); });
        });
        w = combo;
        break;
    }
    case Kind::ListBox: {
        auto* list = new QListWidget(client_);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setVerticalScrollBarPolicy((t.style & ui::STYLE_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
        // The selection, not the current row: the list makes its first row current by itself
        // (when it is filled, when it takes the focus), and that is nobody's choice. A click,
        // the arrow keys or the space bar select.
        connect(list, &QListWidget::itemSelectionChanged, this, [this, id, list, afterInput] {
            if (applying_) return;
            const QList<QListWidgetItem*> selected = list->selectedItems();
            model_.UserSelect(id, selected.isEmpty() ? -1 : list->row(selected.first()));
            afterInput();
        });
        w = list;
        break;
    }
    case Kind::GroupBox: {
        auto* group = new QGroupBox(client_);
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = group;
        break;
    }
    case Kind::Picture: w = new PictureWidget(artwork_, t, client_); break;
    case Kind::ProgressBar: {
        auto* bar = new QProgressBar(client_);
        bar->setTextVisible(false);
        w = bar;
        break;
    }
    }
    w->setGeometry(geometry);
    if (id != ui::ID_STATIC) w->setObjectName(QString::number(id));
    return w;
}

bool ShowEndOnFocusOut::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) edit->end(false);
    return false;
}

void DialogWindow::Apply(size_t index)
{
    const ui::Control& c = model_.Controls()[index];
    QWidget* w = widgets_[index];
    const bool wasApplying = applying_;
    applying_ = true;
    const QString text = QString::fromStdString(c.text);

    switch (c.tmpl.kind) {
    case Kind::Label: static_cast<QLabel*>(w)->setText(LabelText(c.text)); break;
    case Kind::PushButton: static_cast<QAbstractButton*>(w)->setText(text); break;
    case Kind::CheckBox:
    case Kind::RadioButton: {
        auto* box = static_cast<QAbstractButton*>(w);
        box->setText(text);
        box->setChecked(c.checked);
        break;
    }
    case Kind::EditBox: {
        auto* edit = static_cast<QLineEdit*>(w);
        if (edit->text() != text) edit->setText(text);
        if ((c.tmpl.style & ui::STYLE_SHOW_END) && !edit->hasFocus()) edit->end(false);
        break;
    }
    case Kind::DropDownCombo: {
        auto* combo = static_cast<QComboBox*>(w);
        const QStringList items = ToQt(c.items);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        if (shown != items) {
            combo->clear();
            combo->addItems(items);
        }
        combo->setCurrentIndex(c.selection);
        if (combo->currentText() != text) combo->setEditText(text);
        break;
    }
    case Kind::ListBox: {
        auto* list = static_cast<QListWidget*>(w);
        const QStringList items = ToQt(c.items);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
        if (shown != items) {
            list->clear();
            list->addItems(items);
        }
        list->setCurrentRow(c.selection);
        if (c.selection < 0) list->clearSelection();
        break;
    }
    case Kind::GroupBox: static_cast<QGroupBox*>(w)->setTitle(text); break;
    case Kind::Picture: w->update(); break;
    case Kind::ProgressBar: {
        auto* bar = static_cast<QProgressBar*>(w);
        bar->setRange(c.rangeMin, c.rangeMax);
        bar->setValue(c.position);
        break;
    }
    }
    // A control locked while it has the focus hands it to the window itself (not to the next
    // control, whose text would then be selected and overwritten by the next key) and gets it
    // back when it is unlocked.
    const bool locksFocus = !c.enabled && w->isEnabled() && w->hasFocus();
    w->setEnabled(c.enabled);
    if (locksFocus) {
        focusBeforeLock_ = w;
        setFocus(Qt::OtherFocusReason);
    } else if (c.enabled && w == focusBeforeLock_) {
        focusBeforeLock_ = nullptr;
        if (c.visible && (!focusWidget() || focusWidget() == this))
            w->setFocus(Qt::OtherFocusReason);
    }
    w->setHidden(!c.visible);
    applying_ = wasApplying;
}

void DialogWindow::ControlChanged(const ui::Control& control)
{
    const std::vector<ui::Control>& controls = model_.Controls();
    if (controls.empty()) return;
    const ptrdiff_t index = &control - controls.data();
    if (index < 0 || static_cast<size_t>(index) >= widgets_.size()) return;
    Apply(static_cast<size_t>(index));
}

void DialogWindow::Flush()
{
    // The caller keeps its thread until its operation ends: paint what changed now, and let
    // the window system see it, without taking any of the user's input.
    if (!isVisible()) return;
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
}

void DialogWindow::PressEnter()
{
    // Enter presses the default button; without one (or with OK as the default) it is OK.
    const std::vector<ui::Control>& controls = model_.Controls();
    for (const ui::Control& c : controls) {
        if (c.tmpl.kind != Kind::PushButton || !(c.tmpl.style & ui::STYLE_DEFAULT_BUTTON)) continue;
        if (c.tmpl.id == ui::ID_OK) break;
        if (c.tmpl.id == ui::ID_CANCEL) {
            model_.UserCancel();
            return;
        }
        model_.UserClick(c.tmpl.id);
        return;
    }
    model_.UserOk();
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: model_.UserEscape(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: PressEnter(); return;
    default: QDialog::keyPressEvent(event);
    }
}

// Qt's own ways of ending a dialog go to the model like the keys do.
void DialogWindow::accept() { model_.UserOk(); }
void DialogWindow::reject() { model_.UserCancel(); }

void DialogWindow::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    // The close box asks the dialog; its logic decides whether the run ends.
    event->ignore();
    model_.UserCancel();
}

void DialogWindow::CloseForGood()
{
    closing_ = true;
    close();
}

}  // namespace qtui
