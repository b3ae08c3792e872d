// The host side of the loader protocol: connect, erase, load, and the reader that judges
// every answer of the agent. Frames are built in m_serial's transmit area, image blocks staged
// in its file area; nothing else is allocated, whatever the image size.
#include "LoaderEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "LoaderProtocol.h"

namespace romlift {

namespace {

constexpr const char* ERASE_FORMAT = "Erase %d%% complete\n";
constexpr const char* LOAD_FORMAT = "Load %d%% complete\n";
constexpr const char* VERIFY_FORMAT = "Verify %d%% complete\n";
constexpr const char* READ_FORMAT = "Read %d%% complete\n";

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

const char* FormatOf(LoaderPhase phase)
{
    switch (phase) {
    case LoaderPhase::Erase: return ERASE_FORMAT;
    case LoaderPhase::Load: return LOAD_FORMAT;
    case LoaderPhase::Verify: return VERIFY_FORMAT;
    case LoaderPhase::Read: return READ_FORMAT;
    case LoaderPhase::Connect: break;
    }
    return "%d%%";
}

bool IsVerifyFailure(char status) { return status == 'v' || status == 'x'; }

}  // namespace

uint32_t ScaledPercent(uint32_t done, uint32_t total)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(done) * 100u / total);
}

LoaderEngine::LoaderEngine(platform::SerialSystem& serials, LoaderEvents& events)
    : m_serial(serials), events_(&events)
{
}

void LoaderEngine::SetStatus(const std::string& text)
{
    m_strStatusText = text;
    statusPending_ = true;
}

void LoaderEngine::Refresh()
{
    if (!statusPending_) return;
    statusPending_ = false;
    events_->OnStatus(m_strStatusText);
}

void LoaderEngine::ProgressUpdate(LoaderPhase phase, uint32_t percent)
{
    char text[64];
    std::snprintf(text, sizeof text, FormatOf(phase), static_cast<int>(percent));
    events_->OnProgress(phase, percent, text);
    Refresh();
}

void LoaderEngine::BeginOperation() { m_bStopped = false; }

bool LoaderEngine::StopHere(const char* format)
{
    if (!stopRequested_.load()) return false;
    m_bStopped = true;
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(m_nCurAddr));
    SetStatus(text);
    Refresh();
    return true;
}

void LoaderEngine::WriteFrame(size_t count)
{
    if (m_serial.m_hPort) (void)m_serial.m_hPort->Write(m_serial.m_txBuf, count);
}

bool LoaderEngine::ReadResponse()
{
    if (!m_serial.Receive(1)) {
        SetStatus("Target Not Responding !");
        Refresh();
        return false;
    }
    const uint8_t ack = m_serial.m_rxBuf[0];
    if (ack == loader::NACK) {
        SetStatus("Response NACK");
        Refresh();
        return false;
    }
    if (ack != loader::ACK) {
        SetStatus("Response unknown");
        Refresh();
        return false;
    }
    SetStatus("Response ACK");

    if (!m_serial.Receive(1)) {
        SetStatus("Target Not Responding !");
        Refresh();
        return false;
    }
    m_chStatus = static_cast<char>(m_serial.m_rxBuf[0]);

    if (m_chStatus == 'e' || IsVerifyFailure(m_chStatus)) {
        // These statuses carry an 18-byte record; it must leave the line with its answer.
        if (m_chStatus == 'e') SetStatus(StatusText('e'));
        if (!m_serial.Receive(loader::RECORD_TAIL_BYTES)) {
            SetStatus("Target Error !");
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
        SetStatus(text);
    }
    Refresh();
    return true;
}

void LoaderEngine::ShowVerifyFailure()
{
    char text[128];
    std::snprintf(text, sizeof text, "%s at 0x%08X: expected 0x%08X, found 0x%08X",
                  StatusText(m_chStatus), static_cast<unsigned>(m_nFailAddr),
                  static_cast<unsigned>(m_nFailExpected), static_cast<unsigned>(m_nFailFound));
    SetStatus(text);
}

bool LoaderEngine::EraseRange(uint32_t start, uint32_t end, bool flash)
{
    m_nCurAddr = start;
    size_t n = loader::buildEraseRange(m_serial.m_txBuf, flash, start, end);
    WriteFrame(n);
    for (;;) {
        if (!ReadResponse()) return false;
        if (m_chStatus == 'e')
            ProgressUpdate(LoaderPhase::Erase, ScaledPercent(m_nCurAddr - start, end - start));
        if (m_chStatus == 'E' || m_chStatus == 'F') return true;
        if (StopHere(ERASE_STOPPED_FORMAT)) {
            eraseLeftRunningOn_ = m_serial.OpenPortName();
            // One progress answer per erase step left, and the closing one.
            eraseStepsLeft_ = (uint64_t(end) - m_nCurAddr) / loader::ERASE_STEP_BYTES + 2;
            return false;
        }
    }
}

bool LoaderEngine::WriteImage(CImageFile& image, uint32_t start, uint32_t end, bool flash)
{
    m_nCurAddr = start;
    m_nRetriesMade = 0;
    const uint32_t total = end - start;
    // Counted in 64 bits: a range that ends at FFFFFFFF must not wrap to address 0.
    uint64_t next = start;
    do {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end - next, 128));
        const size_t got = image.Read(m_serial.m_fileBuf, n);
        // A file that ends early or fails to read (cut short by another program, a read
        // error) must not be loaded as padding and then reported as written.
        if (got < n) {
            SetStatus("File Read Failed: " + image.Path());
            Refresh();
            return false;
        }
        std::memset(m_serial.m_fileBuf + got, flash ? 0xFF : 0x00,
                    loader::WRITE_BLOCK_BYTES - got);
        size_t len = loader::buildWriteBlock(m_serial.m_txBuf, flash, m_nCurAddr,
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
        ProgressUpdate(LoaderPhase::Load, ScaledPercent(static_cast<uint32_t>(sent), total));
        if (next < end && StopHere(LOAD_STOPPED_FORMAT)) return false;
    } while (next < end);
    return true;
}

LoaderEngine::ConnectResult LoaderEngine::Connect()
{
    BeginOperation();
    if (!m_serial.Open()) {
        events_->OnAlert(CSerialComm::OPEN_ERROR_TEXT, CSerialComm::OPEN_ERROR_CAPTION);
        SetStatus("Connection to Target Failed !");
        Refresh();
        return ConnectResult::OpenFailed;
    }
    return m_connectPatience.quietMs > 0 ? PatientHandshake() : Handshake();
}

LoaderEngine::ConnectResult LoaderEngine::Handshake()
{
    if (!eraseLeftRunningOn_.empty() && eraseLeftRunningOn_ == m_serial.OpenPortName()) {
        SetStatus("Waiting for the Board to Finish the Stopped Erase...");
        Refresh();
        // Quiet for one receive time-out means the erase is over: each of its steps answers
        // within that time, so the wait is bounded by the steps still to come.
        const uint32_t answerMs = CSerialComm::MAX_READS * 20;
        (void)DrainUntilQuiet(answerMs, std::chrono::steady_clock::now() +
                                            std::chrono::milliseconds(answerMs * (eraseStepsLeft_ + 1)));
    }
    eraseLeftRunningOn_.clear();
    size_t n = loader::buildHandshake(m_serial.m_txBuf);
    WriteFrame(n);
    if (!ReadResponse()) return ConnectResult::NoAnswer;
    if (m_chStatus != 'H') {
        SetStatus("Connection to Target Failed - Unexpected Response!");
        Refresh();
        return ConnectResult::UnexpectedAnswer;
    }
    SetStatus("Connection to Target Successful !");
    Refresh();
    return ConnectResult::Connected;
}

bool LoaderEngine::LoadImage(CImageFile& image, uint32_t base, uint32_t length, bool flash)
{
    BeginOperation();
    const uint32_t end = base + length;
    ProgressUpdate(LoaderPhase::Erase, 0);
    if (!EraseRange(base, end, flash) || m_chStatus != 'E') return false;
    ProgressUpdate(LoaderPhase::Load, 0);
    if (!WriteImage(image, base, end, flash) || m_chStatus != 'W') return false;
    ProgressUpdate(LoaderPhase::Load, 100);
    return true;
}

bool LoaderEngine::EraseFlash(uint32_t start, uint32_t end, bool flash)
{
    BeginOperation();
    ProgressUpdate(LoaderPhase::Erase, 0);
    if (!EraseRange(start, end, flash) || m_chStatus != 'E') return false;
    ProgressUpdate(LoaderPhase::Erase, 100);
    return true;
}

}  // namespace romlift
