// Takes the pictures of Romlift's window for the documentation: runs the real window (same
// logic, same Qt host, same artwork) against the agent that COM1 names in ./Romlift.ini,
// presses its buttons as a user would, and saves what the window shows at three moments:
//   romlift-disconnected.png, romlift-connected-erase-sectors.png, romlift-after-load.png,
// and the About box, romlift-about.png.
// Usage: romlift_screenshots OUTPUT_DIR IMAGE.bin [flash|sram] [BASE_HEX]
// The file picker is the only thing not shown: it answers with IMAGE.bin.
#include <cstdio>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include "hostloader/qt/RomliftArtwork.h"
#include "hostloader/window/RomliftDlg.h"
#include "hostloader/window/RomliftTemplate.h"
#include "platform/PosixSerial.h"
#include "platform/Shell.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/Display.h"
#include "platform/qt/QtDialogHost.h"

using namespace romlift;

namespace {

class PickingHost : public qtui::QtDialogHost {
public:
    PickingHost(const qtui::ArtworkRegistry& artwork, std::string image)
        : QtDialogHost(artwork), image_(std::move(image))
    {}
    bool OpenFile(const ui::FileDialogOptions&, ui::DialogModel*, std::string* path) override
    {
        *path = image_;
        return true;
    }

private:
    std::string image_;
};

void Settle()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

bool Save(qtui::DialogWindow& window, const QString& dir, const char* name)
{
    Settle();
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    const bool ok = window.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

void Click(qtui::DialogWindow& window, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(window.WidgetFor(id));
    if (button) button->click();  // the same clicked signal a mouse click gives
    Settle();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR IMAGE.bin [flash|sram] [BASE_HEX]\n", argv[0]);
        return 2;
    }
    if (!qtui::DisplayAvailable()) {
        std::fputs(qtui::NoDisplayMessage(argv[0]).c_str(), stderr);
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const std::string image =
        QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath().toStdString();
    const bool sram = argc > 3 && std::string(argv[3]) == "sram";
    const std::string base = argc > 4 ? argv[4] : "";

    QApplication app(argc, argv);
    qtui::ArtworkRegistry artwork;
    AddArtwork(artwork);
    PickingHost host(artwork, image);
    platform::PosixSerialSystem serials(CSerialComm::SETTINGS_PATH);
    CRomliftDlg dlg(host, serials, platform::SystemShell());
    dlg.OnInitDialog();
    qtui::DialogWindow window(dlg.Model(), artwork, nullptr);
    window.show();

    bool ok = Save(window, outDir, "romlift-disconnected.png");

    Click(window, IDC_CONNECT);
    if (!dlg.m_bConnected) {
        std::fprintf(stderr, "not connected: %s\n", dlg.m_strStatusText.c_str());
        return 1;
    }
    Click(window, IDC_RADIO_ERASE_SECTORS);
    ok = Save(window, outDir, "romlift-connected-erase-sectors.png") && ok;

    Click(window, IDC_RADIO_ERASE_CHIP);
    if (sram) Click(window, IDC_RADIO_SRAM);
    if (!base.empty()) {
        auto* box = qobject_cast<QLineEdit*>(window.WidgetFor(IDC_BASE_ADDR));
        box->setText(QString::fromStdString(base));
        emit box->textEdited(box->text());
    }
    Click(window, IDC_SELECT_FILE);
    Click(window, IDC_LOAD_MEMORY);
    std::printf("status: %s / %s", dlg.m_strStatusText.c_str(), dlg.m_strProgress.c_str());
    ok = Save(window, outDir, "romlift-after-load.png") && ok;

    // The About box, over the window, closed by its OK button.
    QTimer::singleShot(100, [&] {
        auto* about = dynamic_cast<qtui::DialogWindow*>(QApplication::activeModalWidget());
        if (!about) return;
        ok = Save(*about, outDir, "romlift-about.png") && ok;
        Click(*about, ui::ID_OK);
    });
    dlg.OnHelpAbout();

    dlg.OnDisconnect();
    return ok && dlg.m_strStatusText == "Target Disconnected !" ? 0 : 1;
}
