// The three handlers that talk to the board: each checks what the window holds, locks the
// controls, hands the talking to the engine through the runner, and when the engine is done
// (on this thread) sets the window's state from the outcome.
#include <cstdio>
#include <memory>

#include "hostloader/engine/LoadableImage.h"
#include "hostloader/window/RomliftDlg.h"
#include "hostloader/window/RomliftTemplate.h"
#include "platform/Profile.h"
#include "protocol/LoaderProtocol.h"

using namespace romlift;

namespace {

constexpr uint64_t ADDRESS_LIMIT = 0xFFFFFFFFull;
constexpr const char* DISCONNECTED_SUFFIX = ", Target Disconnected !";

}  // namespace

uint32_t ParseHexAddress(const std::string& text)
{
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > ADDRESS_LIMIT) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

uint32_t CRomliftDlg::ReadAddressBox(int id, std::string& member)
{
    member = m_model.GetText(id);
    return ParseHexAddress(member);
}

void CRomliftDlg::RunOperation(std::function<OperationResult()> work,
                               std::function<void(const OperationResult&)> done)
{
    // Only "Disconnect Target" (which then stops the work) stays usable beside the work.
    m_bBusy = true;
    m_engine.ClearStop();
    m_model.Enable(IDC_CONNECT, false);
    m_model.Enable(IDC_PORT_LIST, false);
    // Written by the work, read here once the work is over.
    auto result = std::make_shared<OperationResult>();
    runner_->Run([result, work = std::move(work)] { *result = work(); },
                 [this, result, done = std::move(done)] {
                     m_bBusy = false;
                     m_model.Enable(IDC_CONNECT, true);
                     m_model.Enable(IDC_PORT_LIST, true);
                     lastResult_ = *result;
                     done(lastResult_);
                     AfterOperation();
                 });
}

void CRomliftDlg::AfterOperation()
{
    if (disconnectAfterWork_ || closeAfterWork_) {
        disconnectAfterWork_ = false;
        // A stopped operation's text says what the memory is left as; it stays in view.
        Disconnect(lastResult_.ending == Ending::Stopped ? m_strStatusText + DISCONNECTED_SUFFIX
                                                         : std::string("Target Disconnected !"));
    }
    if (closeAfterWork_) m_model.EndDialog(ui::ID_CANCEL);
}

void CRomliftDlg::OnConnect()
{
    if (m_bBusy) return;
    // Connect on the port already open repeats the handshake on it: opening it a second time
    // would only be refused by its own lock.
    const bool samePort = m_serial.m_hPort && m_serial.OpenPortName() == m_serial.m_strPortName;
    RunOperation([this, samePort] { return samePort ? m_engine.Reconnect() : m_engine.Connect(); },
                 [this](const OperationResult& result) { FinishConnect(result); });
}

void CRomliftDlg::FinishConnect(const OperationResult& result)
{
    if (result.Ok()) {
        m_bConnected = true;
        line_ = result.line;
        EnableTargetControls(true);
    } else {
        // A failed connect leaves the window disconnected: nothing may act on a board it does
        // not claim. A port that would not open releases the one held before; a port that
        // opened but answered badly stays open, so that Connect can try the handshake again.
        if (result.ending == Ending::PortFailed) m_serial.Close();
        m_bConnected = false;
        line_ = LineAgreement();
        EnableTargetControls(false);
    }
    if (result.Ok() || result.ending == Ending::PortFailed)
        platform::WriteProfileString(CSerialComm::SETTINGS_SECTION, CSerialComm::SETTINGS_KEY,
                                     m_serial.m_strPortName, CSerialComm::SETTINGS_PATH);
}

void CRomliftDlg::OnLoadMemory()
{
    if (m_bBusy) return;
    if (m_strFilePath.empty()) {
        m_strStatusText = "File Open Failed: No File Selected.";
        Refresh();
        return;
    }
    if (!m_file.Open(m_strFilePath)) {
        m_strStatusText = "File Open Failed: " + m_strFilePath;
        Refresh();
        return;
    }
    EnableTargetControls(false);
    m_strStatusText = "Open Sendfile Succeeded.";
    const bool flash = m_bFlash != 0;

    // What the file holds decides how it loads: raw bytes from the base box's address, or an
    // image with addresses of its own at those, which the base box then shows. A file that
    // looks like a text image but does not decode is refused, never loaded as raw bytes.
    std::string why;
    if (!ReadLoadableImage(m_strFilePath, std::nullopt, flash ? 0xFF : 0x00, &image_, &why))
        return RefuseLoad(ImageProblemText(why));
    if (HasAddresses(image_.format)) {
        m_strBaseAddr = AddressText(image_.regions.front().address);
        // Regions outside the chosen memory are refused by the engine before anything is sent.
        RunOperation([this, flash] { return m_engine.LoadRegions(image_.regions, flash); },
                     [this](const OperationResult& result) { AfterLoad(result); });
        return;
    }

    uint32_t length = 0;
    const bool lengthFits = m_file.GetLength(&length);
    const uint32_t base = ReadAddressBox(IDC_BASE_ADDR, m_strBaseAddr);
    // Nothing goes on the line for an empty image, one that would run past FFFFFFFF, or a
    // base the agent cannot write whole words at (every block would be refused after the
    // range was erased).
    if (lengthFits && length == 0) return RefuseLoad("File Is Empty: Nothing Loaded.");
    if (!lengthFits || uint64_t(base) + length > ADDRESS_LIMIT)
        return RefuseLoad("Image Runs Past Address FFFFFFFF: Nothing Loaded.");
    if (base % 4 != 0)
        return RefuseLoad("Base Address Must Be a Multiple of 4: Nothing Erased or Loaded.");
    RunOperation(
        [this, base, length, flash] { return m_engine.LoadImage(m_file, base, length, flash); },
        [this](const OperationResult& result) { AfterLoad(result); });
}

void CRomliftDlg::RefuseLoad(const std::string& status)
{
    m_strStatusText = status;
    // The progress of an earlier load speaks of another image.
    m_progress.SetPos(0);
    m_strProgress.clear();
    Refresh();
    m_file.Close();
    EnableTargetControls(true);
}

void CRomliftDlg::AfterLoad(const OperationResult& result)
{
    if (result.ending == Ending::Refused) {
        RefuseLoad(result.text);
        return;
    }
    Refresh();
    m_file.Close();
    EnableTargetControls(true);
}

std::string CRomliftDlg::ImageProblemText(const std::string& why) const
{
    // "<path>: line 3: checksum error": the path box shows the file, the status line its name.
    const std::string prefix = m_strFilePath + ": ";
    if (why.rfind(prefix, 0) != 0) return why;
    const size_t slash = m_strFilePath.rfind('/');
    const std::string name =
        slash == std::string::npos ? m_strFilePath : m_strFilePath.substr(slash + 1);
    return "Image Not Loaded: " + name + ": " + why.substr(prefix.size());
}

std::string AddressText(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(address));
    return text;
}

void CRomliftDlg::OnEraseFlash()
{
    if (m_bBusy) return;
    m_nEraseBase = ReadAddressBox(IDC_ERASE_BASE, m_strEraseBase);
    m_nEraseUpper = ReadAddressBox(IDC_ERASE_UPPER, m_strEraseUpper);
    if (m_bEraseSectors == 1 && m_nEraseUpper <= m_nEraseBase) {
        m_strStatusText = "End Address must be >= Base Address";
        Refresh();
        return;
    }
    if (m_bEraseSectors != 1 && uint64_t(m_nEraseBase) + loader::CHIP_SPAN_BYTES > ADDRESS_LIMIT) {
        m_strStatusText = "Erase Runs Past Address FFFFFFFF: Nothing Erased.";
        Refresh();
        return;
    }
    EnableTargetControls(false);
    const uint32_t start = m_nEraseBase;
    const uint32_t end =
        m_bEraseSectors == 1 ? m_nEraseUpper : m_nEraseBase + loader::CHIP_SPAN_BYTES;
    const bool flash = m_bFlash != 0;
    RunOperation([this, start, end, flash] { return m_engine.EraseFlash(start, end, flash); },
                 [this](const OperationResult&) {
                     Refresh();
                     EnableTargetControls(true);
                 });
}
