// The host side of the loader protocol: connect, erase, load, and the reader that judges
// every answer of the agent. Frames are built in m_serial's transmit area, image blocks staged
// in its file area; nothing else is allocated, whatever the image size.
#include "hostloader/engine/LoaderEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "hostloader/engine/BoardMemory.h"
#include "protocol/LoaderProtocol.h"

namespace romlift {

namespace {

constexpr const char* ERASE_FORMAT = "Erase %d%% complete\n";
constexpr const char* LOAD_FORMAT = "Load %d%% complete\n";
constexpr const char* VERIFY_FORMAT = "Verify %d%% complete\n";
constexpr const char* READ_FORMAT = "Read %d%% complete\n";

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

uint32_t ScaledPercent(uint32_t done, uint32_t total)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(done) * 100u / total);
}

LoaderEngine::LoaderEngine(platform::SerialSystem& serials, LoaderEvents& events)
    : m_serial(serials), events_(&events)
{}

void LoaderEngine::SetStatus(const std::string& text)
{
    m_strStatusText = text;
    statusPending_ = true;
}

void LoaderEngine::Refresh()
{
    if (!statusPending_ || quiet_) return;
    statusPending_ = false;
    events_->OnStatus(m_strStatusText);
}

void LoaderEngine::SetSpan(uint64_t done, uint64_t bytes, uint64_t total)
{
    spanDone_ = done;
    spanBytes_ = bytes;
    spanTotal_ = total;
}

void LoaderEngine::ProgressUpdate(LoaderPhase phase, uint32_t percent)
{
    // Over several ranges the percentage is of them all.
    if (spanTotal_ > 0)
        percent = static_cast<uint32_t>((spanDone_ * 100 + spanBytes_ * percent) / spanTotal_);
    char text[64];
    std::snprintf(text, sizeof text, FormatOf(phase), static_cast<int>(percent));
    events_->OnLineBytes(LineBytes());
    events_->OnProgress(phase, percent, text);
    Refresh();
}

void LoaderEngine::BeginOperation()
{
    m_bStopped = false;
    ending_ = Ending::Done;
    lastAnswer_ = 0;
    recordEnded_ = false;
    writing_ = false;
    m_nRetriesMade = 0;
    sectorsSkipped_ = 0;
    sectorsCompared_ = 0;
    blocksSkipped_ = 0;
    bytesSent_ = 0;
    receivedAtStart_ = m_serial.BytesReceived();
    SetSpan(0, 0, 0);
}

bool LoaderEngine::Fail(Ending ending, const std::string& text)
{
    ending_ = ending;
    SetStatus(text);
    Refresh();
    return false;
}

OperationResult LoaderEngine::Result(Operation operation, bool ok, uint32_t address) const
{
    OperationResult r;
    r.operation = operation;
    // Every failure names its ending where it happens; one that did not counts as an answer
    // the operation could not go on from, never as done.
    r.ending = ok                        ? Ending::Done
               : m_bStopped              ? Ending::Stopped
               : ending_ != Ending::Done ? ending_
                                         : Ending::UnexpectedAnswer;
    switch (operation) {
    case Operation::Erase: r.phase = LoaderPhase::Erase; break;
    case Operation::Write: r.phase = LoaderPhase::Load; break;
    case Operation::Load: r.phase = writing_ ? LoaderPhase::Load : LoaderPhase::Erase; break;
    case Operation::Verify: r.phase = LoaderPhase::Verify; break;
    case Operation::Read: r.phase = LoaderPhase::Read; break;
    default: r.phase = LoaderPhase::Connect; break;
    }
    r.address = address;
    r.answer = lastAnswer_;
    if (recordEnded_ && r.ending == Ending::BoardFailed)
        r.record = VerifyRecord{m_nFailAddr, m_nFailExpected, m_nFailFound};
    r.text = m_strStatusText;
    r.retries = m_nRetriesMade;
    r.line = LineAgreement{m_bChecked, m_nLineBaud, m_strLineNote, WindowDepth(), downgraded_};
    r.lineBytes = LineBytes();
    r.sectorsUnchanged = sectorsSkipped_;
    r.sectorsCompared = sectorsCompared_;
    r.blocksLeftErased = blocksSkipped_;
    return r;
}

bool LoaderEngine::SayWhenUnchecked(bool ok)
{
    if (ok && downgraded_) {
        SetStatus(m_strStatusText + UNCHECKED_SUFFIX);
        Refresh();
    }
    return ok;
}

bool LoaderEngine::StopHere(const char* format)
{
    if (!stopRequested_.load()) return false;
    m_bStopped = true;
    ending_ = Ending::Stopped;
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(m_nCurAddr));
    SetStatus(text);
    Refresh();
    return true;
}

void LoaderEngine::WriteFrame(size_t count)
{
    if (m_bChecked) count = loader::appendCrc(m_serial.m_txBuf, count);
    WriteExtensionFrame(count);
}

void LoaderEngine::WriteExtensionFrame(size_t count)
{
    if (lineIdleUntil_ != std::chrono::steady_clock::time_point{}) {
        // The patient connect's quiet wait has usually taken that long already.
        std::this_thread::sleep_until(lineIdleUntil_);
        lineIdleUntil_ = {};
    }
    if (m_serial.m_hPort) (void)m_serial.m_hPort->Write(m_serial.m_txBuf, count);
    bytesSent_ += count;
}

bool LoaderEngine::ReadResponse(uint32_t readDataBytes, bool extension)
{
    damagedAnswer_ = false;
    nacked_ = false;
    lineSilent_ = false;
    lastAnswer_ = 0;
    if (!m_serial.Receive(1)) {
        lineSilent_ = true;
        return Fail(Ending::NoAnswer, "Target Not Responding !");
    }
    const uint8_t ack = m_serial.m_rxBuf[0];
    if (ack == loader::NACK) {
        nacked_ = true;
        return Fail(Ending::BadAnswer, "Response NACK");
    }
    const bool checked = m_bChecked || extension;
    // On a checked line a first byte that is neither ACK nor NACK is a damaged answer, asked
    // for again like a refusal.
    if (ack != loader::ACK) {
        damagedAnswer_ = checked;
        return Fail(Ending::BadAnswer, "Response unknown");
    }
    SetStatus("Response ACK");

    // Silence after the ACK (a board that stopped) is not asked for again: it would only
    // cost another time-out.
    if (!m_serial.Receive(1)) return Fail(Ending::NoAnswer, "Target Not Responding !");
    m_chStatus = static_cast<char>(m_serial.m_rxBuf[0]);
    lastAnswer_ = m_chStatus;
    const uint8_t status = m_serial.m_rxBuf[0];
    answer_[0] = ack;
    answer_[1] = status;

    // The rest of the answer as its status's row says: a record, read data, the CRC.
    // A plain 'r' read for no data (not an answer to a read frame) ends at its status.
    const bool bareRead = status == loader::ST_READ_DATA && readDataBytes == 0 && !checked;
    const size_t length = bareRead ? 2 : loader::answerLength(status, checked, readDataBytes);
    // On a checked line an unknown status (0xA1 among them: no answer has it after ACK), an
    // answer cut short or one whose CRC fails is a damaged answer: the frame goes again. Every
    // checked answer has its CRC after the status, so none ends there unchecked.
    if (checked && length <= 2) {
        damagedAnswer_ = true;
        return Fail(Ending::BadAnswer, "Damaged Answer From Target !");
    }
    if (length > 2) {
        if (m_chStatus == 'e') SetStatus(StatusText('e'));
        if (!(checked ? m_serial.ReceiveAll(length - 2) : m_serial.Receive(length - 2))) {
            damagedAnswer_ = checked;
            return Fail(Ending::BadAnswer, "Target Error !");
        }
        std::memcpy(answer_ + 2, m_serial.m_rxBuf, length - 2);
        loader::DecodedAnswer decoded;
        if (checked && loader::decodeAnswer(answer_, length, true, readDataBytes, &decoded) !=
                           loader::DECODE_OK) {
            damagedAnswer_ = true;
            return Fail(Ending::BadAnswer, "Damaged Answer From Target !");
        }
    }

    if (m_chStatus == 'e' || IsVerifyFailure(m_chStatus)) {
        const uint8_t* record = answer_ + 2;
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

bool LoaderEngine::Exchange(size_t count, uint32_t readDataBytes, int attemptsMade)
{
    uint8_t frame[CSerialComm::AREA_BYTES];
    std::memcpy(frame, m_serial.m_txBuf, count);
    for (int attempt = attemptsMade;; ++attempt) {
        // The resynchronising handshake was built in the same area.
        if (attempt > attemptsMade) std::memcpy(m_serial.m_txBuf, frame, count);
        WriteFrame(count);
        if (ReadResponse(readDataBytes)) return true;
        if (!RepeatAfterRefusal(attempt)) return false;
    }
}

bool LoaderEngine::RepeatAfterRefusal(int attempt)
{
    return m_bChecked && (nacked_ || damagedAnswer_) && attempt < LINE_REPEATS && Resynchronise();
}

std::string LoaderEngine::AnsweredInsteadText(const char* operation, uint32_t address,
                                              char expected) const
{
    char text[160];
    const unsigned status = static_cast<unsigned char>(m_chStatus);
    std::snprintf(text, sizeof text,
                  "%s Failed ! frame for 0x%08X answered '%c' (0x%02X) instead of '%c'", operation,
                  static_cast<unsigned>(address), status >= 0x20 && status < 0x7F ? status : '?',
                  status, expected);
    return text;
}

void LoaderEngine::ShowVerifyFailure()
{
    char text[128];
    std::snprintf(text, sizeof text, "%s at 0x%08X: expected 0x%08X, found 0x%08X",
                  StatusText(m_chStatus), static_cast<unsigned>(m_nFailAddr),
                  static_cast<unsigned>(m_nFailExpected), static_cast<unsigned>(m_nFailFound));
    SetStatus(text);
}

bool LoaderEngine::EraseSteps(uint32_t start, uint32_t end, bool flash)
{
    m_nCurAddr = start;
    const size_t n = loader::buildEraseRange(m_serial.m_txBuf, flash, start, end);
    if (!Exchange(n)) return false;
    int restarts = 0;
    for (bool first = true;; first = false) {
        if (!first && !ReadResponse()) {
            // A damaged progress answer on a checked line: the erase starts over, which
            // erases nothing the image needs twice.
            if (!RepeatAfterRefusal(restarts++)) return false;
            const size_t again = loader::buildEraseRange(m_serial.m_txBuf, flash, start, end);
            if (!Exchange(again)) return false;
        }
        if (m_chStatus == 'e') {
            // On a checked line the record says which range the agent is erasing.
            WindowFrame sent;
            sent.kind = WindowFrame::Kind::Erase;
            sent.address = start;
            sent.end = end;
            if (!EchoHolds(sent)) return false;
            ProgressUpdate(LoaderPhase::Erase, ScaledPercent(m_nCurAddr - start, end - start));
        }
        if (m_chStatus == 'E') return true;
        if (m_chStatus == 'F') {
            // "Erase Incomplete...Failed !" is in the status line already.
            ending_ = Ending::BoardFailed;
            return false;
        }
        if (StopHere(ERASE_STOPPED_FORMAT)) {
            eraseLeftRunningOn_ = m_serial.OpenPortName();
            // One progress answer per erase step left, and the closing one.
            eraseStepsLeft_ = (uint64_t(end) - m_nCurAddr) / loader::ERASE_STEP_BYTES + 2;
            return false;
        }
    }
}

LoaderEngine::ConnectResult LoaderEngine::OpenAndHandshake()
{
    if (!m_serial.Open()) {
        events_->OnAlert(CSerialComm::OPEN_ERROR_TEXT, CSerialComm::OPEN_ERROR_CAPTION);
        (void)Fail(Ending::PortFailed, "Connection to Target Failed !");
        return ConnectResult::OpenFailed;
    }
    lineIdleUntil_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(loader::CONNECT_IDLE_MS);
    // A new port starts at the board's start-up state: plain frames at 57600, one at a time.
    m_bChecked = false;
    m_nLineBaud = 57600;
    m_nAgentDepth = 1;
    agentSectorChecksums_ = true;
    agentSectorPatch_ = true;
    agentCompression_ = Knows::Unknown;
    agentReusesSums_ = true;
    agentInflateLimit_ = loader::SMALL_INFLATED_BYTES;
    agentStoredBlocks_ = false;
    m_strLineNote.clear();
    downgraded_ = false;
    ConnectResult result =
        m_connectPatience.quietMs > 0 ? PatientHandshake(m_linePlan.checked) : Handshake();
    // An agent left at another speed or in checked mode by a host that went away answers
    // nothing sensible to a plain handshake; the wake-up brings it back.
    if (result != ConnectResult::Connected && m_linePlan.checked) result = WakeAgent();
    if (result != ConnectResult::Connected) return result;
    return AgreeLine();
}

LoaderEngine::ConnectResult LoaderEngine::Handshake()
{
    if (!eraseLeftRunningOn_.empty() && eraseLeftRunningOn_ == m_serial.OpenPortName()) {
        SetStatus("Waiting for the Board to Finish the Stopped Erase...");
        Refresh();
        // Quiet for one receive time-out means the erase is over: each of its steps answers
        // within that time, so the wait is bounded by the steps still to come.
        const uint32_t answerMs = CSerialComm::MAX_READS * 20;
        (void)DrainUntilQuiet(answerMs,
                              std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(answerMs * (eraseStepsLeft_ + 1)));
    }
    eraseLeftRunningOn_.clear();
    size_t n = loader::buildHandshake(m_serial.m_txBuf);
    WriteFrame(n);
    if (!ReadResponse()) return ConnectResult::NoAnswer;
    if (m_chStatus != 'H') {
        (void)Fail(Ending::UnexpectedAnswer, "Connection to Target Failed - Unexpected Response!");
        return ConnectResult::UnexpectedAnswer;
    }
    SetStatus("Connection to Target Successful !");
    Refresh();
    return ConnectResult::Connected;
}

bool LoaderEngine::LoadRange(CImageFile& image, uint32_t base, uint32_t length, bool flash)
{
    m_nCurAddr = base;
    if (const char* refusal = OutsideMemoryText(flash, base, uint64_t(base) + length))
        return Fail(Ending::Refused, refusal);
    const uint32_t end = base + length;
    ProgressUpdate(LoaderPhase::Erase, 0);
    if (m_bChecked && m_linePlan.regionCheck && length > 0) {
        if (!LoadChangedSectors(image, base, end, flash)) return false;
    } else if (WindowDepth() > 1) {
        // On a window the range is erased a sector at a time, each just ahead of its blocks,
        // while the agent takes them in: the load's progress is the erase's too.
        ProgressUpdate(LoaderPhase::Load, 0);
        writing_ = true;
        confirmedEnd_ = base;
        LoadSource source(image, length);
        WritePlan plan;
        plan.eraseAhead = true;
        if (!WriteBlocks(source, base, end, flash, plan)) return false;
    } else {
        if (!EraseSteps(base, end, flash)) return false;
        ProgressUpdate(LoaderPhase::Load, 0);
        writing_ = true;
        confirmedEnd_ = base;
        if (!WriteBlocks(image, base, end, flash)) return false;
    }
    ProgressUpdate(LoaderPhase::Load, 100);
    return true;
}

// --- The operations as their drivers see them: each ends in its result ---------------------

OperationResult LoaderEngine::Connect()
{
    BeginOperation();
    return Result(Operation::Connect, OpenAndHandshake() == ConnectResult::Connected, 0);
}

OperationResult LoaderEngine::Reconnect()
{
    BeginOperation();
    return Result(Operation::Connect, Handshake() == ConnectResult::Connected, 0);
}

OperationResult LoaderEngine::ReadAnswer()
{
    BeginOperation();
    const bool read = ReadResponse();
    return Result(Operation::Answer, read, m_nCurAddr);
}

OperationResult LoaderEngine::EraseRange(uint32_t start, uint32_t end, bool flash)
{
    BeginOperation();
    const bool erased = EraseSteps(start, end, flash);
    return Result(Operation::Erase, erased, erased ? end : m_nCurAddr);
}

OperationResult LoaderEngine::WriteImage(CImageFile& image, uint32_t start, uint32_t end,
                                         bool flash)
{
    BeginOperation();
    confirmedEnd_ = start;
    const bool written = WriteBlocks(image, start, end, flash);
    return Result(Operation::Write, written, written ? end : confirmedEnd_);
}

OperationResult LoaderEngine::LoadImage(CImageFile& image, uint32_t base, uint32_t length,
                                        bool flash)
{
    BeginOperation();
    const bool loaded = SayWhenUnchecked(LoadRange(image, base, length, flash));
    return Result(Operation::Load, loaded,
                  loaded     ? base + length
                  : writing_ ? confirmedEnd_
                             : m_nCurAddr);
}

OperationResult LoaderEngine::EraseFlash(uint32_t start, uint32_t end, bool flash)
{
    BeginOperation();
    ProgressUpdate(LoaderPhase::Erase, 0);
    const bool erased = EraseSteps(start, end, flash);
    if (erased) ProgressUpdate(LoaderPhase::Erase, 100);
    return Result(Operation::Erase, erased, erased ? end : m_nCurAddr);
}

OperationResult LoaderEngine::RestoreLine()
{
    // Not an operation of its own for the status line: the last one's text stays.
    OperationResult r;
    r.operation = Operation::RestoreLine;
    const bool restored = PutLineBackQuietly();
    r.ending = restored ? Ending::Done : lineSilent_ ? Ending::NoAnswer : Ending::BadAnswer;
    r.text = m_strStatusText;
    r.line = LineAgreement{m_bChecked, m_nLineBaud, m_strLineNote, WindowDepth(), downgraded_};
    return r;
}

}  // namespace romlift
