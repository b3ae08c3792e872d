// The desktop program's window with its engine work on the worker thread, against the real
// loader agent in boardsim: the window paints while a load runs, input aimed at its locked
// controls is dropped (never replayed afterwards), "Disconnect Target" stops a load and an
// erase after the current frame, and closing during work asks first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>

#include "hostloader/qt/EngineThread.h"
#include "hostloader/tests/support/QtUserInput.h"
#include "hostloader/tests/support/WorkerWindow.h"
#include "platform/PosixSerial.h"
#include "platform/Profile.h"
#include "platform/qt/DialogWindow.h"
#include "platform/testing/FakeDialogHost.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/Files.h"
#include "testsupport/ImagePattern.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"

using namespace testsupport;

using namespace romlift;
using Bytes = std::vector<uint8_t>;

namespace {

using qttest::App;
using qttest::KeyClick;
using qttest::MouseClick;

// Every value the progress bar was painted with.
struct ProgressPaints : QObject {
    std::set<int> values;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) values.insert(static_cast<QProgressBar*>(o)->value());
        return false;
    }
};

class WorkerWindow : public qttest::WorkerWindowTest {
protected:
    // Picks the image and starts "Load Memory" at the base.
    void StartLoad(const Bytes& image, const QString& base)
    {
        host.QueueFileAnswer(dir.WriteFile("image.bin", image));
        MouseClick(W(IDC_SELECT_FILE));
        auto* box = static_cast<QLineEdit*>(W(IDC_BASE_ADDR));
        box->setText(base);
        emit box->textEdited(base);
        MouseClick(W(IDC_LOAD_MEMORY));
        ASSERT_TRUE(dlg.Busy());
    }
    // Waits for the load's progress to reach `percent`, then freezes the board (the load
    // must still be running).
    void FreezeAtLoad(int percent)
    {
        ASSERT_TRUE(WaitUntil([&] {
            const std::string text = dlg.Model().GetText(IDC_PROGRESS_TEXT);
            return text.rfind("Load ", 0) == 0 && dlg.Model().Position(IDC_PROGRESS) >= percent;
        }));
        board.freeze();
        ASSERT_TRUE(dlg.Busy()) << "the load ended before the board could be held";
    }
    // The address in a stopped operation's status text.
    static uint32_t StoppedAt(const std::string& status, const char* format)
    {
        unsigned address = 0;
        EXPECT_EQ(std::sscanf(status.c_str(), format, &address), 1) << status;
        return address;
    }
    void ExpectDisconnectedAndFree()
    {
        EXPECT_FALSE(dlg.m_bConnected);
        EXPECT_FALSE(dlg.Busy());
        for (int id : {IDC_CONNECT, IDC_PORT_LIST, IDC_DISCONNECT})
            EXPECT_TRUE(W(id)->isEnabled()) << id;
        for (int id : {IDC_LOAD_MEMORY, IDC_ERASE_FLASH}) EXPECT_FALSE(W(id)->isEnabled()) << id;
        EXPECT_EQ(dlg.Model().Position(IDC_PROGRESS), 0);
    }
};

TEST_F(WorkerWindow, PaintsWhileALoadRunsAndDropsInputAimedAtLockedControls)
{
    ASSERT_TRUE(board.linked());
    Connect();
    ProgressPaints paints;
    W(IDC_PROGRESS)->installEventFilter(&paints);
    const Bytes image = Pattern(256 * 1024);
    window->activateWindow();
    W(IDC_BASE_ADDR)->setFocus();
    StartLoad(image, "0");
    FreezeAtLoad(20);

    // While the board holds the load: every control but "Disconnect Target" is locked, and
    // what the user aims at them goes nowhere.
    for (int id : {IDC_LOAD_MEMORY, IDC_SELECT_FILE, IDC_BASE_ADDR, IDC_RADIO_SRAM, IDC_ERASE_FLASH,
                   IDC_CONNECT, IDC_PORT_LIST})
        EXPECT_FALSE(W(id)->isEnabled()) << id;
    EXPECT_TRUE(W(IDC_DISCONNECT)->isEnabled());
    MouseClick(W(IDC_RADIO_SRAM));
    MouseClick(W(IDC_LOAD_MEMORY));
    MouseClick(W(IDC_ERASE_FLASH));
    MouseClick(W(IDC_CONNECT));
    KeyClick(W(IDC_BASE_ADDR), Qt::Key_7, "7");
    KeyClick(window.get(), Qt::Key_Escape);
    KeyClick(window.get(), Qt::Key_Return);
    QCoreApplication::processEvents();
    board.thaw();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Busy(); }));

    EXPECT_EQ(Status(), "Write Verify Passed");
    EXPECT_EQ(dlg.Model().GetText(IDC_PROGRESS_TEXT), "Load 100% complete\n");
    // Nothing of it is replayed now that the controls are free again.
    WaitUntil([] { return false; }, 0.3);
    EXPECT_EQ(Status(), "Write Verify Passed");
    EXPECT_FALSE(dlg.Busy());
    EXPECT_FALSE(dlg.Model().Ended());
    EXPECT_EQ(dlg.m_bFlash, 1);
    EXPECT_TRUE(static_cast<QRadioButton*>(W(IDC_RADIO_FLASH))->isChecked());
    EXPECT_EQ(static_cast<QLineEdit*>(W(IDC_BASE_ADDR))->text(), "0");
    EXPECT_TRUE(W(IDC_LOAD_MEMORY)->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), W(IDC_BASE_ADDR)) << "the focus is back where it was";
    // The bar was drawn on the way, not only at its end.
    EXPECT_GE(std::count_if(paints.values.begin(), paints.values.end(),
                            [](int v) { return v > 0 && v < 100; }),
              3);
    W(IDC_PROGRESS)->removeEventFilter(&paints);
    board.stop();
    EXPECT_EQ(ReadBytes(dir.File("flash.img"), 0, image.size()), image);
}

TEST_F(WorkerWindow, DisconnectStopsALoadAfterTheCurrentBlock)
{
    ASSERT_TRUE(board.linked());
    Connect();
    const Bytes image = Pattern(1024 * 1024);
    StartLoad(image, "0");
    FreezeAtLoad(25);
    MouseClick(W(IDC_DISCONNECT));
    EXPECT_TRUE(dlg.Busy()) << "the block on the line is answered first";
    board.thaw();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Busy(); }));

    const std::string status = Status();
    const uint32_t stoppedAt =
        StoppedAt(status, "Load Stopped at 0x%08X: Memory Incomplete, Target Disconnected !");
    EXPECT_EQ(stoppedAt % 128, 0u);
    EXPECT_GE(stoppedAt, image.size() / 4);
    EXPECT_LT(stoppedAt, image.size());
    EXPECT_EQ(dlg.Model().GetText(IDC_PROGRESS_TEXT), "");
    ExpectDisconnectedAndFree();
    EXPECT_FALSE(dlg.m_file.IsOpen());

    // Written as far as it got, erased beyond: nothing after the stop reached the board.
    EXPECT_EQ(ReadBytes(dir.File("flash.img"), 0, stoppedAt),
              Bytes(image.begin(), image.begin() + stoppedAt));
    EXPECT_EQ(ReadBytes(dir.File("flash.img"), stoppedAt, image.size() - stoppedAt),
              Bytes(image.size() - stoppedAt, 0xFF));

    // The board takes a new connection and load.
    Connect();
    StartLoad(Pattern(1000), "80000");
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(Status(), "Write Verify Passed");
}

TEST_F(WorkerWindow, DisconnectStopsAnEraseAfterTheCurrentStep)
{
    ASSERT_TRUE(board.linked());
    Connect();
    StartLoad(Pattern(4096), "0");
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Busy(); }));
    ASSERT_EQ(Status(), "Write Verify Passed");

    // "Erase Entire Chip": 64 erase steps, each answered. The board is held before the frame
    // goes out, so the stop is asked for while the first step is still to come.
    board.freeze();
    MouseClick(W(IDC_ERASE_FLASH));
    ASSERT_TRUE(dlg.Busy());
    MouseClick(W(IDC_DISCONNECT));
    board.thaw();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Busy(); }));

    const uint32_t stoppedAt =
        StoppedAt(Status(), "Erase Stopped at 0x%08X: Flash Incomplete, Target Disconnected !");
    EXPECT_EQ(stoppedAt, 0u) << "stopped after the first step's answer";
    ExpectDisconnectedAndFree();
    EXPECT_EQ(ReadBytes(dir.File("flash.img"), 0, 4096), Bytes(4096, 0xFF))
        << "the first step was done";

    // The board finishes the range it was given on its own; the next connect waits until its
    // answers are over, and a load works.
    MouseClick(W(IDC_CONNECT));
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Busy(); }, 60));
    ASSERT_EQ(Status(), "Connection to Target Successful !");
    StartLoad(Pattern(1000), "1000");
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(Status(), "Write Verify Passed");
}

TEST_F(WorkerWindow, ClosingDuringALoadAsksFirst)
{
    ASSERT_TRUE(board.linked());
    Connect();
    StartLoad(Pattern(1024 * 1024), "0");
    FreezeAtLoad(10);
    window->close();  // the close box; "No" (nothing queued)
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_NE(host.questions[0].text.find("Stop it"), std::string::npos);
    EXPECT_TRUE(dlg.Busy());
    EXPECT_FALSE(dlg.Model().Ended());

    host.answers.push_back(true);
    window->close();
    board.thaw();
    ASSERT_TRUE(WaitUntil([&] { return dlg.Model().Ended(); }));
    EXPECT_EQ(dlg.Model().Result(), ui::ID_CANCEL);
    EXPECT_FALSE(dlg.Busy());
    EXPECT_EQ(dlg.m_serial.m_hPort, nullptr) << "the port is released";
    EXPECT_EQ(Status().rfind("Load Stopped at 0x", 0), 0u) << Status();
}

}  // namespace
