// The Qt host on the offscreen platform: windows built from a small template, the model's
// state mirrored into widgets, input reaching the model, immediate repaints, modal runs and
// the standard dialogs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/qt/Artwork.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/FileFilter.h"
#include "platform/qt/QtDialogHost.h"

using namespace qtui;
using ui::Kind;

namespace {

enum Ids {
    LABEL = 10,
    EDIT = 11,
    GO = 12,
    CHECK = 13,
    RADIO = 14,
    COMBO = 15,
    LIST = 16,
    PICTURE = 17,
    PROGRESS = 18,
    OFF = 19,
    DEFAULT_BTN = 20
};
enum Commands { CMD_RUN = 100, CMD_QUIT = 101 };

ui::ControlTemplate Ctl(int id, Kind kind, const char* caption, ui::Rect rect,
                        unsigned style = ui::STYLE_NONE, const char* resource = "")
{
    return ui::ControlTemplate{id, kind, caption, rect, style, resource};
}

ui::DialogTemplate SmallTemplate()
{
    ui::DialogTemplate t;
    t.id = 7;
    t.caption = "Small";
    t.width = 200;
    t.height = 120;
    t.fontName = "No Such Font Family";
    t.fontPoints = 8;
    t.minimizeBox = true;
    t.icon = "logo";
    t.controls = {
        Ctl(ui::ID_STATIC, Kind::GroupBox, "Frame", {2, 2, 196, 60}),
        Ctl(LABEL, Kind::Label, "&Name", {8, 12, 40, 8}),
        Ctl(EDIT, Kind::EditBox, "", {50, 10, 60, 14}),
        Ctl(GO, Kind::PushButton, "Go", {120, 10, 40, 14}),
        Ctl(CHECK, Kind::CheckBox, "Check", {8, 30, 50, 10}),
        Ctl(RADIO, Kind::RadioButton, "Radio", {60, 30, 50, 10}),
        Ctl(COMBO, Kind::DropDownCombo, "", {120, 30, 60, 60},
            ui::STYLE_SORTED | ui::STYLE_VSCROLL),
        Ctl(LIST, Kind::ListBox, "", {8, 66, 60, 40}, ui::STYLE_VSCROLL),
        Ctl(PICTURE, Kind::Picture, "Logo", {80, 66, 30, 20}, ui::STYLE_NONE, "logo"),
        Ctl(PROGRESS, Kind::ProgressBar, "", {120, 66, 70, 10}, ui::STYLE_SMOOTH),
        Ctl(OFF, Kind::PushButton, "Off", {120, 80, 40, 14}),
        Ctl(DEFAULT_BTN, Kind::PushButton, "Default", {120, 100, 40, 14}, ui::STYLE_DEFAULT_BUTTON),
    };
    t.menus = {{"&File", {{"&Run", CMD_RUN}, {"", 0}, {"&Quit", CMD_QUIT}}}};
    return t;
}

// Fills the lists and records every handler call as "kind:id".
struct Recorder {
    std::vector<std::string> calls;
    void Attach(ui::DialogModel& m)
    {
        m.onClicked = [this](int id) { calls.push_back("click:" + std::to_string(id)); };
        m.onChanged = [this, &m](int id) { calls.push_back("change:" + m.GetText(id)); };
        m.onSelChanged = [this, &m](int id) {
            calls.push_back("select:" + std::to_string(m.Selection(id)));
        };
        m.onCommand = [this](int c) { calls.push_back("command:" + std::to_string(c)); };
        m.onCancel = [this] { calls.push_back("cancel"); };
        m.onOk = [this] { calls.push_back("ok"); };
    }
};

class QtHostTest : public ::testing::Test {
protected:
    QtHostTest() : model(SmallTemplate())
    {
        artwork.Add("logo", [](QPainter& p, const QRect& r) { p.fillRect(r, Qt::red); });
        for (const char* s : {"COM1", "COM2", "COM3"}) model.AddItem(COMBO, s);
        for (const char* s : {"one", "two"}) model.AddItem(LIST, s);
        model.Enable(OFF, false);
        recorder.Attach(model);
    }
    template <class W>
    W* Widget(DialogWindow& w, int id)
    {
        return dynamic_cast<W*>(w.WidgetFor(id));
    }

    ArtworkRegistry artwork;
    ui::DialogModel model;
    Recorder recorder;
};

TEST_F(QtHostTest, ControlsSitAtTheirTemplatePositionInDialogFontUnits)
{
    DialogWindow window(model, artwork, nullptr);
    const QFont font = window.font();
    EXPECT_EQ(QFontInfo(font).family(), font.family()) << "the fallback is an installed family";
    EXPECT_EQ(font.pointSize(), 8);

    const QFontMetrics fm(font);
    const double baseX =
        fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
    const double baseY = fm.height();
    ASSERT_GT(baseX, 2.0);
    // Exact conversion, allowing the one pixel that rounding the base width may cost.
    auto near = [](int px, double exact) { return std::abs(px - exact) <= 1.0 + exact * 0.03; };

    const ui::DialogTemplate t = model.Template();
    for (size_t i = 0; i < t.controls.size(); ++i) {
        const ui::Rect& r = t.controls[i].rect;
        const QRect g = window.WidgetAt(i)->geometry();
        SCOPED_TRACE(t.controls[i].caption + " #" + std::to_string(i));
        EXPECT_TRUE(near(g.x(), r.x * baseX / 4)) << g.x();
        EXPECT_TRUE(near(g.y(), r.y * baseY / 8)) << g.y();
        EXPECT_TRUE(near(g.width(), r.width * baseX / 4)) << g.width();
        if (t.controls[i].kind == Kind::DropDownCombo)
            EXPECT_LT(g.height(), r.height * baseY / 8) << "closed combo shows one line";
        else
            EXPECT_TRUE(near(g.height(), r.height * baseY / 8)) << g.height();
    }
    // The template is the client area; the menu bar sits above it and the size is fixed.
    ASSERT_NE(window.Menus(), nullptr);
    const int menuHeight = window.Menus()->height();
    EXPECT_GT(menuHeight, 0);
    EXPECT_EQ(window.ClientArea()->y(), menuHeight);
    EXPECT_TRUE(near(window.ClientArea()->width(), t.width * baseX / 4));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.height(), window.ClientArea()->height() + menuHeight);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window.windowTitle(), "Small");
    EXPECT_FALSE(window.windowIcon().isNull());
}

TEST_F(QtHostTest, ModelChangesShowInTheWidgets)
{
    DialogWindow window(model, artwork, nullptr);
    EXPECT_EQ(Widget<QLabel>(window, LABEL)->text(), "Name") << "mnemonic marker hidden";
    model.SetText(LABEL, "Finish && Report < now");
    EXPECT_EQ(Widget<QLabel>(window, LABEL)->text(), "Finish & Report < now");
    model.SetText(GO, "Finish && Report");
    EXPECT_EQ(Widget<QPushButton>(window, GO)->text(), "Finish && Report") << "Qt shows && as &";
    model.SetText(EDIT, "1234");
    EXPECT_EQ(Widget<QLineEdit>(window, EDIT)->text(), "1234");
    model.Enable(GO, false);
    EXPECT_FALSE(window.WidgetFor(GO)->isEnabled());
    EXPECT_FALSE(window.WidgetFor(OFF)->isEnabled()) << "state before the window was built";
    model.Show(PICTURE, false);
    EXPECT_TRUE(window.WidgetFor(PICTURE)->isHidden());
    model.SetCheck(RADIO, true);
    EXPECT_TRUE(Widget<QRadioButton>(window, RADIO)->isChecked());
    model.SetSelection(COMBO, 2);
    EXPECT_EQ(Widget<QComboBox>(window, COMBO)->currentText(), "COM3");
    EXPECT_EQ(Widget<QComboBox>(window, COMBO)->count(), 3);
    model.AddItem(LIST, "three");
    model.SetSelection(LIST, 2);
    EXPECT_EQ(Widget<QListWidget>(window, LIST)->count(), 3);
    EXPECT_EQ(Widget<QListWidget>(window, LIST)->currentRow(), 2);
    model.SetRange(PROGRESS, 0, 100);
    model.SetPosition(PROGRESS, 42);
    EXPECT_EQ(Widget<QProgressBar>(window, PROGRESS)->value(), 42);
    EXPECT_TRUE(recorder.calls == std::vector<std::string>{"change:1234"})
        << "only the program's own edit change was raised";
}

TEST_F(QtHostTest, UserInputReachesTheModel)
{
    DialogWindow window(model, artwork, nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.WidgetFor(GO), Qt::LeftButton);
    QTest::mouseClick(window.WidgetFor(OFF), Qt::LeftButton);  // disabled: nothing
    QTest::mouseClick(window.WidgetFor(CHECK), Qt::LeftButton);
    EXPECT_TRUE(model.IsChecked(CHECK));
    QTest::mouseClick(window.WidgetFor(RADIO), Qt::LeftButton);
    QTest::mouseClick(window.WidgetFor(RADIO), Qt::LeftButton);  // a radio button stays checked
    EXPECT_TRUE(model.IsChecked(RADIO));
    EXPECT_TRUE(Widget<QRadioButton>(window, RADIO)->isChecked());

    // A handler that rewrites the text shows its result in the box.
    model.onChanged = [&](int id) {
        recorder.calls.push_back("change:" + model.GetText(id));
        if (model.GetText(id) == "12G") model.SetText(id, "12");
    };
    QTest::keyClicks(window.WidgetFor(EDIT), "12G");
    EXPECT_EQ(Widget<QLineEdit>(window, EDIT)->text(), "12");
    recorder.Attach(model);

    auto* combo = Widget<QComboBox>(window, COMBO);
    emit combo->activated(1);  // what choosing from the dropped list sends
    EXPECT_EQ(model.Selection(COMBO), 1);
    auto* list = Widget<QListWidget>(window, LIST);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(model.Selection(LIST), 1);

    window.Menus()->actions().first()->menu()->actions().first()->trigger();
    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();  // the close box
    EXPECT_TRUE(window.isVisible()) << "the model decides whether the window closes";

    const std::vector<std::string> expected = {
        "click:12",  "click:13", "click:14", "click:14",    "change:1", "change:12", "change:12G",
        "change:12", "select:1", "select:1", "command:100", "cancel",   "cancel"};
    EXPECT_EQ(recorder.calls, expected);
}

TEST_F(QtHostTest, ListsAndCombosPassOnOnlyWhatTheUserChooses)
{
    // Nothing selected in the list, a typed name in the combo's field that is no entry.
    model.SetText(COMBO, "com12");
    DialogWindow window(model, artwork, nullptr);
    window.show();
    QCoreApplication::processEvents();
    auto* list = Widget<QListWidget>(window, LIST);
    auto* combo = Widget<QComboBox>(window, COMBO);

    // Taking the focus makes the list's first row current by itself; Enter in the combo's
    // field puts back an entry's text by itself. Neither is a choice.
    list->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    combo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.Selection(LIST), -1);
    EXPECT_EQ(model.GetText(COMBO), "com12");
    EXPECT_EQ(combo->currentText(), "com12") << "the field shows what the model holds";
    EXPECT_TRUE(list->selectedItems().isEmpty());

    // The arrow keys and the space bar are choices.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(model.Selection(LIST), 1);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(model.Selection(LIST), 0);
    std::vector<std::string> selects;
    for (const std::string& c : recorder.calls)
        if (c.rfind("select:", 0) == 0) selects.push_back(c);
    EXPECT_EQ(selects, (std::vector<std::string>{"select:1", "select:0"}));
}

TEST_F(QtHostTest, EnterPressesTheDefaultButtonAndOkTheStandardOne)
{
    DialogWindow window(model, artwork, nullptr);
    window.show();
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"click:20"});

    ui::DialogTemplate t;
    t.width = t.height = 50;
    t.controls = {Ctl(ui::ID_OK, Kind::PushButton, "OK", {5, 5, 40, 14}, ui::STYLE_DEFAULT_BUTTON)};
    ui::DialogModel box(t);
    DialogWindow boxWindow(box, artwork, nullptr);
    boxWindow.show();
    QTest::keyClick(&boxWindow, Qt::Key_Return);
    EXPECT_TRUE(box.Ended());
    EXPECT_EQ(box.Result(), ui::ID_OK);
    box.ResetEnd();
    QTest::mouseClick(boxWindow.WidgetFor(ui::ID_OK), Qt::LeftButton);
    EXPECT_EQ(box.Result(), ui::ID_OK) << "the OK button ends the run like Enter";
}

// Counts paints of one widget and remembers the label text each one drew.
struct PaintSpy : QObject {
    std::vector<QString> painted;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) painted.push_back(static_cast<QLabel*>(o)->text());
        return false;
    }
};

TEST_F(QtHostTest, RefreshPaintsWhileTheHandlerStillRuns)
{
    DialogWindow window(model, artwork, nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    PaintSpy spy;
    window.WidgetFor(LABEL)->installEventFilter(&spy);

    size_t paintsWithoutRefresh = 0;
    model.onClicked = [&](int) {
        // A long operation: no event loop runs until the handler returns.
        model.SetText(LABEL, "Erase 10% complete");
        paintsWithoutRefresh = spy.painted.size();
        model.Refresh();
        model.SetText(LABEL, "Erase 20% complete");
        model.Refresh();
    };
    QTest::mouseClick(window.WidgetFor(GO), Qt::LeftButton);
    EXPECT_EQ(paintsWithoutRefresh, 0u);
    const std::vector<QString> expected = {"Erase 10% complete", "Erase 20% complete"};
    EXPECT_EQ(spy.painted, expected);
}

TEST_F(QtHostTest, RunModalEndsWithTheModelAndParentsSubDialogs)
{
    QtDialogHost host(artwork);
    ui::DialogTemplate aboutT;
    aboutT.caption = "About";
    aboutT.width = 80;
    aboutT.height = 40;
    aboutT.controls = {Ctl(ui::ID_OK, Kind::PushButton, "OK", {20, 20, 40, 14})};
    ui::DialogModel about(aboutT);

    QWidget* aboutParent = nullptr;
    QWidget* mainWindow = nullptr;
    int aboutResult = 0;
    model.onCommand = [&](int) {
        mainWindow = dynamic_cast<QWidget*>(model.View());
        QTimer::singleShot(0, [&] {
            auto* w = dynamic_cast<DialogWindow*>(about.View());
            ASSERT_NE(w, nullptr);
            aboutParent = w->parentWidget();
            QTest::mouseClick(w->WidgetFor(ui::ID_OK), Qt::LeftButton);
        });
        aboutResult = host.RunModal(about, &model);
        model.EndDialog(5);
    };
    QTimer::singleShot(0, [&] { model.UserCommand(CMD_RUN); });

    EXPECT_EQ(host.RunModal(model, nullptr), 5);
    EXPECT_EQ(aboutResult, ui::ID_OK);
    EXPECT_NE(mainWindow, nullptr);
    EXPECT_EQ(aboutParent, mainWindow);
    EXPECT_EQ(model.View(), nullptr) << "the window is gone";
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }));

    // A model ended before its run does not show at all.
    EXPECT_EQ(host.RunModal(about, nullptr), ui::ID_OK);
}

TEST(QtFileFilter, FrameworkFiltersBecomeQtNameFilters)
{
    struct Case {
        const char* in;
        QStringList out;
    };
    const Case cases[] = {
        {"Flash Image Files (*.bin)|*.bin||", {"Flash Image Files (*.bin)"}},
        {"Text|*.txt;*.log|All Files (*.*)|*.*||", {"Text (*.txt *.log)", "All Files (*.*)"}},
        {"Images (*.png)|*.jpg||", {"Images (*.png) (*.jpg)"}},
        {"Intel HEX Files (*.hex;*.ihx)|*.hex;*.ihx|All Files (*)|*||",
         {"Intel HEX Files (*.hex *.ihx)", "All Files (*)"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(NameFiltersFrom(c.in), c.out) << c.in;
}

TEST_F(QtHostTest, OpenFileGivesTheChosenPathOrNothing)
{
    QtDialogHost host(artwork);
    QTemporaryDir dir;
    const QString file = dir.filePath("image.bin");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    QStringList filtersSeen;
    auto answer = [&](bool confirm) {
        QTimer::singleShot(0, [&, confirm] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            filtersSeen = d->nameFilters();
            if (confirm) {
                d->selectFile(file);
                QMetaObject::invokeMethod(d, "accept");
            } else {
                QMetaObject::invokeMethod(d, "reject");
            }
        });
    };
    ui::FileDialogOptions options{"Flash Image Files (*.bin)|*.bin||", true};
    std::string path = "earlier";
    answer(false);
    EXPECT_FALSE(host.OpenFile(options, nullptr, &path));
    EXPECT_EQ(path, "earlier");
    answer(true);
    ASSERT_TRUE(host.OpenFile(options, nullptr, &path));
    EXPECT_EQ(path, file.toStdString());
    EXPECT_EQ(filtersSeen, QStringList{"Flash Image Files (*.bin)"});
}

TEST_F(QtHostTest, MessageBoxShowsTextCaptionAndOneOkButton)
{
    QtDialogHost host(artwork);
    QString text, caption;
    int buttons = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        buttons = box->buttons().size();
        box->buttons().first()->click();
    });
    host.MessageBox("Unable to open COM9", "Com Error");
    EXPECT_EQ(text, "Unable to open COM9");
    EXPECT_EQ(caption, "Com Error");
    EXPECT_EQ(buttons, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
