// The port dialog and Test Information in their Qt windows on the offscreen platform: what the
// tester sees and that the tester's input reaches the dialog logic.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtDialogHost.h"
#include "station/panel/SerialConfigDlg.h"
#include "station/panel/TestInfoDlg.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

// Plays the tester inside the next modal run, once its window is up.
void Inside(std::function<void(qtui::DialogWindow&)> play)
{
    QTimer::singleShot(0, [play] {
        auto* window = dynamic_cast<qtui::DialogWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        play(*window);
    });
}

template <typename W>
W* Control(qtui::DialogWindow& window, int id)
{
    return qobject_cast<W*>(window.WidgetFor(id));
}

struct QtDialogs : ::testing::Test {
    WorkingFolder dir;
    qtui::ArtworkRegistry artwork;
    qtui::QtDialogHost host{artwork};
};

TEST_F(QtDialogs, PortDialogShowsThePresetAndTakesTheClickedEntry)
{
    WriteText("Tallyrig.ini", "[Serial]\nSerPort=com3\n");
    CSerialConfigDlg dialog(host, "./Tallyrig.ini");
    dialog.ReadSettings();
    Inside([](qtui::DialogWindow& w) {
        EXPECT_EQ(w.windowTitle(), "Configuration Parameters (Serial)");
        auto* list = Control<QListWidget>(w, IDC_PORT_LIST);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 8);
        EXPECT_EQ(list->item(0)->text(), "COM1");
        EXPECT_EQ(list->item(7)->text(), "COM8");
        EXPECT_EQ(list->currentRow(), 2);
        EXPECT_EQ(w.WidgetFor(ui::ID_CANCEL), nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(4)).center());
        QTest::mouseClick(Control<QPushButton>(w, ui::ID_OK), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.DoModal(), ui::ID_OK);
    EXPECT_EQ(dialog.m_strPort, "COM5");
}

// A stored name that no entry begins with: nothing is selected, and OK or Enter without a
// choice keeps it, although the list, taking the focus, makes its first row current.
TEST_F(QtDialogs, PortDialogKeepsAStoredNameThatIsNoEntry)
{
    for (const char* stored : {"COM12", "/tmp/brd1"}) {
        for (const bool enter : {false, true}) {
            SCOPED_TRACE(std::string(stored) + (enter ? " Enter" : " OK"));
            WriteText("Tallyrig.ini", std::string("[Serial]\nSerPort=") + stored + "\n");
            CSerialConfigDlg dialog(host, "./Tallyrig.ini");
            dialog.ReadSettings();
            Inside([enter](qtui::DialogWindow& w) {
                auto* list = Control<QListWidget>(w, IDC_PORT_LIST);
                EXPECT_TRUE(list->selectedItems().isEmpty());
                list->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
                if (enter)
                    QTest::keyClick(list, Qt::Key_Return);
                else
                    QTest::mouseClick(Control<QPushButton>(w, ui::ID_OK), Qt::LeftButton);
            });
            ASSERT_EQ(dialog.DoModal(), ui::ID_OK);
            EXPECT_EQ(dialog.m_strPort, stored);
            dialog.WriteSettings();
            EXPECT_EQ(ReadText("Tallyrig.ini"), std::string("[Serial]\nSerPort=") + stored + "\n");
        }
    }
}

TEST_F(QtDialogs, EscapeCancelsThePortDialog)
{
    CSerialConfigDlg dialog(host, "./Tallyrig.ini");
    Inside([](qtui::DialogWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); });
    EXPECT_EQ(dialog.DoModal(), ui::ID_CANCEL);
}

TEST_F(QtDialogs, TestInformationTakesTypedDetailsOnEnterAndKeepsThemOnCancel)
{
    CTestInfoDlg info(host);
    Inside([](qtui::DialogWindow& w) {
        EXPECT_EQ(w.windowTitle(), "Test Information");
        QTest::keyClicks(Control<QLineEdit>(w, IDC_TESTER_INITIALS), "JD");
        QTest::keyClicks(Control<QLineEdit>(w, IDC_BOARD_NUMBER), "B17");
        QTest::keyClick(&w, Qt::Key_Return);
    });
    ASSERT_EQ(info.DoModal(nullptr), ui::ID_OK);
    EXPECT_EQ(info.m_strTester, "JD");
    EXPECT_EQ(info.m_strBoardNumber, "B17");

    Inside([](qtui::DialogWindow& w) {
        EXPECT_EQ(Control<QLineEdit>(w, IDC_BOARD_NUMBER)->text(), "B17");
        QTest::keyClicks(Control<QLineEdit>(w, IDC_BOARD_NUMBER), "9");
        QTest::mouseClick(Control<QPushButton>(w, ui::ID_CANCEL), Qt::LeftButton);
    });
    EXPECT_EQ(info.DoModal(nullptr), ui::ID_CANCEL);
    EXPECT_EQ(info.m_strBoardNumber, "B17");
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
