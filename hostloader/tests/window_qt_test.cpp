// Romlift's window on Qt's offscreen platform: template 102 as widgets at their places with
// captions that fit, the menu, and a click on each button, radio button and menu item
// reaching its handler through the real wiring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "hostloader/tests/support/QtUserInput.h"
#include "platform/qt/DialogWindow.h"
#include "platform/testing/FakeDialogHost.h"
#include "platform/testing/FakeSerial.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using namespace romlift;

namespace {

using qttest::App;
using qttest::KeyClick;
using qttest::MouseClick;

void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) KeyClick(w, c.toUpper().unicode(), QString(c));
}

class RomliftWindow : public ::testing::Test {
protected:
    RomliftWindow()
    {
        App();
        dlg.OnInitDialog();
        UsePlainFrames(dlg);
        window = std::make_unique<qtui::DialogWindow>(dlg.Model(), artwork, nullptr);
    }
    QWidget* W(int id) { return window->WidgetFor(id); }

    WorkingFolder dir;
    platform::FakeSerial serials;
    platform::FakeDialogHost host;
    RecordingShell shell;
    CRomliftDlg dlg{host, serials, shell};
    qtui::ArtworkRegistry artwork;  // pictures show as framed captions here
    std::unique_ptr<qtui::DialogWindow> window;
};

TEST_F(RomliftWindow, EveryControlOfTheTemplateSitsAtItsPlaceAndItsCaptionFits)
{
    const ui::DialogTemplate t = MainWindowTemplate();
    const qtui::DialogUnits& u = window->Units();
    EXPECT_EQ(window->windowTitle(), "Romlift Utility");
    EXPECT_EQ(window->ClientArea()->size(), QSize(u.X(356), u.Y(270)));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);

    const QFontMetrics fm(window->font());
    for (size_t i = 0; i < t.controls.size(); ++i) {
        const ui::ControlTemplate& c = t.controls[i];
        SCOPED_TRACE(std::to_string(c.id) + " " + c.caption);
        QWidget* w = window->WidgetAt(i);
        QRect expected = u.ToPixels(c.rect);
        if (c.kind == ui::Kind::DropDownCombo) {
            EXPECT_EQ(w->geometry().topLeft(), expected.topLeft());
            EXPECT_EQ(w->width(), expected.width());
        } else {
            EXPECT_EQ(w->geometry(), expected);
        }
        // Captions must not be cut by the machine's font.
        const int textWidth = fm.horizontalAdvance(qtui::LabelText(c.caption));
        if (c.kind == ui::Kind::PushButton) {
            EXPECT_LE(textWidth + 6, w->width());
        } else if (c.kind == ui::Kind::Label) {
            EXPECT_LE(textWidth, w->width());
        } else if (c.kind == ui::Kind::RadioButton) {
            EXPECT_LE(textWidth,
                      w->width() - w->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth));
        }
    }

    auto* ports = qobject_cast<QComboBox*>(W(IDC_PORT_LIST));
    ASSERT_NE(ports, nullptr);
    EXPECT_TRUE(ports->isEditable());
    EXPECT_EQ(ports->count(), 8);
    EXPECT_EQ(ports->currentText(), "COM1");
    auto* bar = qobject_cast<QProgressBar*>(W(IDC_PROGRESS));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(qobject_cast<QLabel*>(W(IDC_STATUS))->text(), "Target Disconnected !");
    EXPECT_EQ(qobject_cast<QLabel*>(W(IDC_BASE_0X))->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_TRUE(W(IDC_ERASE_UPPER)->isHidden());
    EXPECT_TRUE(W(IDC_PIC_SRAM)->isHidden());
    EXPECT_FALSE(W(IDC_LOAD_MEMORY)->isEnabled());

    ASSERT_NE(window->Menus(), nullptr);
    ASSERT_EQ(window->Menus()->actions().size(), 1);
    QMenu* help = window->Menus()->actions()[0]->menu();
    EXPECT_EQ(window->Menus()->actions()[0]->text(), "Help");
    ASSERT_EQ(help->actions().size(), 3);
    EXPECT_EQ(help->actions()[0]->text(), "Help");
    EXPECT_TRUE(help->actions()[1]->isSeparator());
    EXPECT_EQ(help->actions()[2]->text(), "About");
}

TEST_F(RomliftWindow, EachButtonAndMenuItemReachesItsHandler)
{
    window->show();
    QCoreApplication::processEvents();
    auto click = [&](int id) { MouseClick(W(id)); };
    auto status = [&] { return qobject_cast<QLabel*>(W(IDC_STATUS))->text().toStdString(); };

    auto* ports = qobject_cast<QComboBox*>(W(IDC_PORT_LIST));
    emit ports->activated(2);  // the user picks COM3 from the list
    EXPECT_EQ(dlg.m_serial.m_strPortName, "Com3");

    serials.AddDevice("Com3");
    serials.QueueRead("Com3", {0x05, 'H'});
    click(IDC_CONNECT);
    EXPECT_EQ(status(), "Connection to Target Successful !");
    EXPECT_TRUE(W(IDC_LOAD_MEMORY)->isEnabled());

    click(IDC_RADIO_ERASE_SECTORS);
    EXPECT_EQ(dlg.m_bEraseSectors, 1);
    EXPECT_FALSE(W(IDC_ERASE_UPPER)->isHidden());
    EXPECT_FALSE(qobject_cast<QRadioButton*>(W(IDC_RADIO_ERASE_CHIP))->isChecked());
    click(IDC_ERASE_FLASH);  // upper address equal to the base address
    EXPECT_EQ(status(), "End Address must be >= Base Address");
    click(IDC_RADIO_ERASE_CHIP);
    EXPECT_EQ(dlg.m_bEraseSectors, 0);

    click(IDC_RADIO_SRAM);
    EXPECT_EQ(dlg.m_bFlash, 0);
    EXPECT_FALSE(W(IDC_ERASE_FLASH)->isEnabled());
    EXPECT_FALSE(W(IDC_PIC_SRAM)->isHidden());
    click(IDC_RADIO_FLASH);
    EXPECT_EQ(dlg.m_bFlash, 1);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(W(IDC_RADIO_FLASH))->isChecked());

    qobject_cast<QLineEdit*>(W(IDC_BASE_ADDR))->selectAll();
    Type(W(IDC_BASE_ADDR), "12G4");  // the filter runs at every key: G never stays
    EXPECT_EQ(qobject_cast<QLineEdit*>(W(IDC_BASE_ADDR))->text(), "124");
    EXPECT_EQ(dlg.m_strBaseAddr, "124");

    click(IDC_LOAD_MEMORY);  // nothing picked yet
    EXPECT_EQ(status(), "File Open Failed: No File Selected.");
    host.QueueFileAnswer(std::string("/images/app.bin"));
    click(IDC_SELECT_FILE);
    ASSERT_EQ(host.fileRequests.size(), 1u);
    EXPECT_EQ(qobject_cast<QLineEdit*>(W(IDC_FILE_PATH))->text(), "/images/app.bin");

    QMenu* help = window->Menus()->actions()[0]->menu();
    dir.WriteFile("RomliftHelp.pdf", {'%', 'P', 'D', 'F'});
    help->actions()[0]->trigger();
    EXPECT_EQ(shell.opened, std::vector<std::string>{"./RomliftHelp.pdf"});
    help->actions()[2]->trigger();
    EXPECT_EQ(host.modalRuns, std::vector<int>{IDD_ABOUTBOX});

    click(IDC_DISCONNECT);
    EXPECT_EQ(status(), "Target Disconnected !");
    EXPECT_FALSE(serials.Device("Com3").open);
    EXPECT_FALSE(W(IDC_LOAD_MEMORY)->isEnabled());

    // Enter in an address box and Escape leave the window open; the close box closes it.
    W(IDC_BASE_ADDR)->setFocus();
    KeyClick(W(IDC_BASE_ADDR), Qt::Key_Return);
    KeyClick(W(IDC_BASE_ADDR), Qt::Key_Enter);
    KeyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg.Model().Ended());
    window->close();
    EXPECT_TRUE(dlg.Model().Ended());
    EXPECT_EQ(dlg.Model().Result(), ui::ID_CANCEL);
}

// Remembers the value of a progress bar at each of its paints.
struct ProgressPaints : QObject {
    std::vector<int> values;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) values.push_back(static_cast<QProgressBar*>(o)->value());
        return false;
    }
};

TEST_F(RomliftWindow, ALoadRepaintsTheProgressWhileItBlocksTheWindow)
{
    // An agent that answers every frame at once: H -> 05 'H', e -> 05 'E', W -> 05 'W'.
    serials.AddDevice("Com1");
    serials.Device("Com1").onWrite = [](platform::FakeSerial::Line& line,
                                        const std::vector<uint8_t>& frame) {
        line.readResults.push_back({0x05, frame[0] == 'W'   ? uint8_t('W')
                                          : frame[0] == 'e' ? uint8_t('E')
                                                            : uint8_t('H')});
    };
    window->show();
    QCoreApplication::processEvents();
    MouseClick(W(IDC_CONNECT));
    ASSERT_TRUE(dlg.m_bConnected);
    host.QueueFileAnswer(dir.WriteFile("image.bin", CountingImage(300)));
    MouseClick(W(IDC_SELECT_FILE));
    QCoreApplication::processEvents();

    ProgressPaints paints;
    W(IDC_PROGRESS)->installEventFilter(&paints);
    MouseClick(W(IDC_LOAD_MEMORY));  // returns when the load is done; no event loop ran meanwhile
    W(IDC_PROGRESS)->removeEventFilter(&paints);

    EXPECT_EQ(qobject_cast<QLabel*>(W(IDC_STATUS))->text(), "Write Verify Passed");
    EXPECT_EQ(qobject_cast<QLabel*>(W(IDC_PROGRESS_TEXT))->text(), "Load 100% complete\n");
    // Every step was on screen before the next one: 0 (erase), 0 (load), 42, 85, 100.
    std::vector<int> distinct;
    for (int v : paints.values)
        if (distinct.empty() || distinct.back() != v) distinct.push_back(v);
    EXPECT_EQ(distinct, (std::vector<int>{0, 42, 85, 100}));
}

// A path too long for the box shows its end, the file's name: when it is chosen, and again
// when the user has clicked into its start and gone on to another control.
TEST_F(RomliftWindow, ThePathBoxShowsTheFilesName)
{
    window->show();
    window->activateWindow();
    const std::string path =
        "/home/user/projects/evaluation-board/firmware/build/output/images/analog_test_flash.hex";
    dlg.m_strFilePath = path;
    dlg.Refresh();
    auto* box = static_cast<QLineEdit*>(W(IDC_FILE_PATH));
    ASSERT_GT(box->fontMetrics().horizontalAdvance(box->text()), box->width());
    EXPECT_EQ(box->cursorPosition(), static_cast<int>(path.size()));

    dlg.EnableTargetControls(true);  // as while connected
    box->setFocus();
    box->setCursorPosition(0);
    W(IDC_BASE_ADDR)->setFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(box->hasFocus());
    EXPECT_EQ(box->cursorPosition(), static_cast<int>(path.size()));
}

}  // namespace
