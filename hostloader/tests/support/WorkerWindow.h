// What the tests of the desktop window on the real board share: boardsim with its flash and
// SRAM in files, COM1 pointed at it, the window shown with its engine work on the worker
// thread, and the window's event loop run until something holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "hostloader/qt/EngineThread.h"
#include "hostloader/tests/support/QtUserInput.h"
#include "platform/PosixSerial.h"
#include "platform/Profile.h"
#include "platform/qt/DialogWindow.h"
#include "platform/testing/FakeDialogHost.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"

namespace qttest {

class WorkerWindowTest : public ::testing::Test {
protected:
    WorkerWindowTest()
    {
        App();
        platform::WriteProfileString("Ports", "COM1", board.link(), "./Romlift.ini");
        dlg.OnInitDialog();
        window = std::make_unique<qtui::DialogWindow>(dlg.Model(), artwork, nullptr);
        window->show();
    }
    ~WorkerWindowTest() override
    {
        board.thaw();
        WaitUntil([&] { return !dlg.Busy(); });
    }
    QWidget* W(int id) { return window->WidgetFor(id); }
    std::string Status() { return dlg.Model().GetText(romlift::IDC_STATUS); }

    // Runs the window's event loop until `done` holds (at most `seconds`).
    bool WaitUntil(const std::function<bool()>& done, double seconds = 60)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void Connect()
    {
        MouseClick(W(romlift::IDC_CONNECT));
        ASSERT_TRUE(WaitUntil([&] { return !dlg.Busy(); }));
        ASSERT_EQ(Status(), "Connection to Target Successful !");
    }

    testsupport::WorkingFolder dir;
    testsupport::BoardsimProcess board{
        dir, {"--flash", dir.File("flash.img"), "--sram-dump", dir.File("sram.img")}};
    platform::PosixSerialSystem serials{CSerialComm::SETTINGS_PATH};
    platform::FakeDialogHost host;
    testsupport::RecordingShell shell;
    CRomliftDlg dlg{host, serials, shell};
    romlift::EngineThread worker{dlg};
    qtui::ArtworkRegistry artwork;
    std::unique_ptr<qtui::DialogWindow> window;
};

}  // namespace qttest
