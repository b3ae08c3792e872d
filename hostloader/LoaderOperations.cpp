// The host side of the loader protocol: connect, erase, load, and the reader that judges
// every answer of the agent. Frames are built in m_serial's transmit area, image blocks staged
// in its file area; nothing else is allocated, whatever the image size.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "LoaderProtocol.h"
#include "Profile.h"
#include "RomliftDlg.h"
#include "RomliftTemplate.h"

using namespace romlift;

namespace {

constexpr const char* ERASE_FORMAT = "Erase %d%% complete\n";
constexpr const char* LOAD_FORMAT = "Load %d%% complete\n";
constexpr uint64_t ADDRESS_LIMIT = 0xFFFFFFFFull;

// The status line for each status character that has a text of its own.
const char* StatusText(char status)
{
    switch (status) {
    case 'E': return "Erase Complete and Successful";
    case 'F': return "Erase Incomplete...Failed !";
    case 'H': return "Target Ready";
    case 'R': return "Read Verify Passed";
    case 'W': return "Write Verify Passed";
    case 'e': return "Erase In Progress";
    case 'r': return "Read Response Recieved";
    case 'v': return "Read Verify Failed !";
    case 'w': return "Write Response Recieved";
    case 'x': return "Write Verify Failed !";
    default: return nullptr;
    }
}

bool IsVerifyFailure(char status) { return status == 'v' || status == 'x'; }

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

uint32_t ScaledPercent(uint32_t done, uint32_t total)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(done) * 100u / total);
}

void CRomliftDlg::ProgressUpdate(uint32_t percent, const char* format)
{
    m_progress.SetPos(static_cast<int>(percent));
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(percent));
    m_strProgress = text;
    Refresh();
}

void CRomliftDlg::WriteFrame(size_t count)
{
    if (m_serial.m_hPort) (void)m_serial.m_hPort->Write(m_serial.m_txBuf, count);
}

uint32_t CRomliftDlg::ReadAddressBox(int id, std::string& member)
{
    member = m_model.GetText(id);
    return ParseHexAddress(member);
}

bool CRomliftDlg::ReadResponse()
{
    if (!m_serial.Receive(1)) {
        m_strStatusText = "Target Not Responding !";
        Refresh();
        return false;
    }
    const uint8_t ack = m_serial.m_rxBuf[0];
    if (ack == loader::NACK) {
        m_strStatusText = "Response NACK";
        Refresh();
        return false;
    }
    if (ack != loader::ACK) {
        m_strStatusText = "Response unknown";
        Refresh();
        return false;
    }
    m_strStatusText = "Response ACK";

    if (!m_serial.Receive(1)) {
        m_strStatusText = "Target Not Responding !";
        Refresh();
        return false;
    }
    m_chStatus = static_cast<char>(m_serial.m_rxBuf[0]);

    if (m_chStatus == 'e' || IsVerifyFailure(m_chStatus)) {
        // These statuses carry an 18-byte record; it must leave the line with its answer.
        if (m_chStatus == 'e') m_strStatusText = StatusText('e');
        if (!m_serial.Receive(loader::RECORD_TAIL_BYTES)) {
            m_strStatusText = "Target Error !";
            Refresh();
            return false;
        }
        const uint8_t* record = m_serial.m_rxBuf;
        if (m_chStatus == 'e') {
            m_nCurAddr = loader::recordItem(record, 2);
        } else {
            m_nFailAddr = loader::recordItem(record, 0);
            m_nFailExpected = loader::recordItem(record, 1);
            m_nFailFound = loader::recordItem(record, 2);
            ShowVerifyFailure();
        }
    } else if (const char* text = StatusText(m_chStatus)) {
        m_strStatusText = text;
    }
    Refresh();
    return true;
}

void CRomliftDlg::ShowVerifyFailure()
{
    char text[128];
    std::snprintf(text, sizeof text, "%s at 0x%08X: expected 0x%08X, found 0x%08X",
                  StatusText(m_chStatus), static_cast<unsigned>(m_nFailAddr),
                  static_cast<unsigned>(m_nFailExpected), static_cast<unsigned>(m_nFailFound));
    m_strStatusText = text;
}

bool CRomliftDlg::EraseRange(uint32_t start, uint32_t end, int32_t flash)
{
    m_nCurAddr = start;
    size_t n = loader::buildEraseRange(m_serial.m_txBuf, flash != 0, start, end);
    WriteFrame(n);
    for (;;) {
        if (!ReadResponse()) return false;
        if (m_chStatus == 'e') ProgressUpdate(ScaledPercent(m_nCurAddr - start, end - start), ERASE_FORMAT);
        if (m_chStatus == 'E' || m_chStatus == 'F') return true;
    }
}

bool CRomliftDlg::WriteImage(uint32_t start, uint32_t end, int32_t flash)
{
    m_nCurAddr = start;
    m_nRetriesMade = 0;
    const uint32_t total = end - start;
    // Counted in 64 bits: a range that ends at FFFFFFFF must not wrap to address 0.
    uint64_t next = start;
    do {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end - next, 128));
        const size_t got = m_file.Read(m_serial.m_fileBuf, n);
        // A file that ends early or fails to read (cut short by another program, a read
        // error) must not be loaded as padding and then reported as written.
        if (got < n) {
            m_strStatusText = "File Read Failed: " + m_strFilePath;
            Refresh();
            return false;
        }
        std::memset(m_serial.m_fileBuf + got, flash ? 0xFF : 0x00,
                    loader::WRITE_BLOCK_BYTES - got);
        size_t len = loader::buildWriteBlock(m_serial.m_txBuf, flash != 0, m_nCurAddr,
                                             m_serial.m_fileBuf);
        next += loader::WRITE_BLOCK_BYTES;
        m_nCurAddr = static_cast<uint32_t>(next);
        WriteFrame(len);
        if (!ReadResponse()) return false;
        // The frame is still in the transmit area: a block that did not verify goes again.
        for (int retry = 0; m_chStatus == 'x' && retry < m_nWriteRetries; ++retry) {
            ++m_nRetriesMade;
            WriteFrame(len);
            if (!ReadResponse()) return false;
        }
        // A block that failed verification ends the load: its record stays in the status line.
        if (IsVerifyFailure(m_chStatus)) return true;
        const uint64_t sent = std::min<uint64_t>(next - start, total);
        ProgressUpdate(ScaledPercent(static_cast<uint32_t>(sent), total), LOAD_FORMAT);
    } while (next < end);
    return true;
}

void CRomliftDlg::OnConnect()
{
    if (!m_serial.Open()) {
        m_strStatusText = "Connection to Target Failed !";
        Refresh();
    } else {
        size_t n = loader::buildHandshake(m_serial.m_txBuf);
        WriteFrame(n);
        if (!ReadResponse()) return;
        if (m_chStatus != 'H') {
            m_strStatusText = "Connection to Target Failed - Unexpected Response!";
            Refresh();
            return;
        }
        m_bConnected = true;
        m_strStatusText = "Connection to Target Successful !";
        Refresh();
        EnableTargetControls(true);
    }
    platform::WriteProfileString(CSerialComm::SETTINGS_SECTION, CSerialComm::SETTINGS_KEY,
                                 m_serial.m_strPortName, CSerialComm::SETTINGS_PATH);
}

void CRomliftDlg::OnLoadMemory()
{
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

    uint32_t length = 0;
    const bool lengthFits = m_file.GetLength(&length);
    const uint32_t base = ReadAddressBox(IDC_BASE_ADDR, m_strBaseAddr);

    // Nothing goes on the line for an empty image or one that would run past FFFFFFFF.
    const char* refusal = nullptr;
    if (lengthFits && length == 0)
        refusal = "File Is Empty: Nothing Loaded.";
    else if (!lengthFits || uint64_t(base) + length > ADDRESS_LIMIT)
        refusal = "Image Runs Past Address FFFFFFFF: Nothing Loaded.";
    if (refusal) {
        m_strStatusText = refusal;
        Refresh();
    } else {
        const uint32_t end = base + length;
        ProgressUpdate(0, ERASE_FORMAT);
        bool erased = EraseRange(base, end, m_bFlash);
        Refresh();
        if (erased && m_chStatus == 'E') {
            ProgressUpdate(0, LOAD_FORMAT);
            bool written = WriteImage(base, end, m_bFlash);
            if (written && m_chStatus == 'W') ProgressUpdate(100, LOAD_FORMAT);
            Refresh();
        }
    }
    m_file.Close();
    EnableTargetControls(true);
}

void CRomliftDlg::OnEraseFlash()
{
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
    ProgressUpdate(0, ERASE_FORMAT);
    const uint32_t end =
        m_bEraseSectors == 1 ? m_nEraseUpper : m_nEraseBase + loader::CHIP_SPAN_BYTES;
    bool erased = EraseRange(m_nEraseBase, end, m_bFlash);
    Refresh();
    if (erased && m_chStatus == 'E') ProgressUpdate(100, ERASE_FORMAT);
    EnableTargetControls(true);
}
