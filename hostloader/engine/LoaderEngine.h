// The loader engine: one serial link to one board's loader agent and the operations on it
// (connect, erase a range, load, verify, read), one frame at a time, except that loads and
// reads on a checked line keep as many frames ahead as the agent buffers. It knows
// nothing of windows or terminals and keeps no global state: a program talking to several
// boards holds one engine per port, each on its own thread if it likes. Everything it shows
// goes out through LoaderEvents.
//
// Where the members are defined:
//   LoaderEngine.cpp    answer reader, erase range, connect, load, erase
//   ImageWriter.cpp     write image (block frames; on a window, with the erase ahead of them)
//   FrameLine.cpp       the window of frames on the line: sending, settling, the line put
//                       back in step after a refusal
//   LoaderReadback.cpp  verify ('R' frames) and read ('r' frames)
//   PatientConnect.cpp  the handshakes of a connect that waits for a busy board
//   LineAgreement.cpp   what connect agrees with the agent after the handshake (checked
//                       frames, line speed), finding an agent in any state, resynchronising
//   RegionChecksum.cpp  the agent's CRC-32 of a memory range against the image's
//   SectorCompare.cpp   a load that writes only the sectors that differ
//   SectorPatch.cpp     a differing sector rewritten from the agent's copy of it
//   RegionLoad.cpp      images with addresses of their own: their regions loaded or verified
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostloader/engine/BlockCompressor.h"
#include "hostloader/engine/FrameWindow.h"
#include "hostloader/engine/ImageFile.h"
#include "hostloader/engine/ImageRegion.h"
#include "hostloader/engine/LoadSource.h"
#include "hostloader/engine/LoaderEvents.h"
#include "hostloader/engine/OperationResult.h"
#include "hostloader/engine/SerialComm.h"
#include "platform/SerialPort.h"
#include "protocol/LoaderExtensions.h"

namespace romlift {

// done * 100 / total in 64 bits with integer division (total > 0), so any range is exact.
uint32_t ScaledPercent(uint32_t done, uint32_t total);

class LoaderEngine {
public:
    LoaderEngine(platform::SerialSystem& serials, LoaderEvents& events);
    LoaderEngine(const LoaderEngine&) = delete;
    LoaderEngine& operator=(const LoaderEngine&) = delete;

    // Reports go here from now on (call only while no operation runs).
    void SetEvents(LoaderEvents& events) { events_ = &events; }

    // --- Operations -------------------------------------------------------------------------
    // Every operation gives an OperationResult: how it ended, where, the board's answer there
    // and the status text (also reported through LoaderEvents as it changes). Ok() only when
    // all of it was done and, for a load or verify, confirmed.

    // Opens m_serial.m_strPortName (a port that will not open: the "Com Error" alert,
    // "Connection to Target Failed !" and PortFailed) and sends the handshake: Done when it
    // was answered 'H'. Steps agreed with the agent after the handshake (line speed, checked
    // frames) belong at the end of Connect, so that every driver of the engine gets them;
    // the result's line says what was agreed.
    OperationResult Connect();
    // The handshake on the port already open (a connect to the same port repeats only this).
    // After an erase stopped on this port, what the board still sends of that erase is
    // discarded first, until the line has been quiet for one receive time-out.
    OperationResult Reconnect();

    // How Connect meets a board that may still be busy with an earlier program's work: an
    // erase that was interrupted goes on in the agent, which keeps sending its progress
    // answers, and those would be read as the handshake's. The default is the window's rule,
    // one handshake at once. With quietMs, input is discarded before each handshake until
    // the line has been quiet that long, and a failed handshake is tried again, up to
    // `handshakes` times, all within budgetMs.
    struct ConnectPatience {
        int handshakes = 1;
        uint32_t quietMs = 0;
        uint32_t budgetMs = 0;
    };
    ConnectPatience m_connectPatience;
    // What romlift-cli and the many-boards loader use: quiet for 0.3 s, up to 5 handshakes
    // within 10 s, as flash tools connect.
    static constexpr ConnectPatience PATIENT_CONNECT = {5, 300, 10000};

    // How the line is used once the handshake is answered. The window and romlift-cli keep
    // checked frames and the region checksum on; a line speed above 57600 is asked for only
    // from an agent that took checked frames.
    struct LinePlan {
        bool checked = true;      // ask for checked frames ('K')
        uint32_t baud = 57600;    // the speed to change to after connecting ('B')
        bool regionCheck = true;  // every load ends with the region checksum ('C')
        // On a checked line, loads and reads keep frames on the line ahead of the answers: as
        // many as the agent says it buffers ('D'), at most WINDOW_LINE_MS of them, so that
        // the line never idles while the agent works (an erase keeps the flash busy for a
        // few hundred milliseconds). An agent that says nothing gets one frame at a time.
        bool window = true;
        // Refuse to connect when the agent has no checked frames (the line would be plain):
        // the connect fails with LINE_REQUIRED_TEXT instead of carrying on unchecked.
        bool requireChecked = false;
        // A flash load on a checked line with the region checksum compares each 64 KiB sector
        // with the image first ('S') and erases and writes only those that differ (SRAM: each
        // 64 KiB the same way); false: a full load, every sector erased and written.
        bool sectorCompare = true;
        // Loads on a checked line send their blocks compressed ('Z') to an agent that knows
        // them (plain ones to an agent that does not, and where a block would not shrink);
        // false: plain blocks only.
        bool compress = true;
    };
    LinePlan m_linePlan;
    // Nominal speeds romlift can ask the board for, 57600 first, as text ("115200, ...").
    static std::string BoardSpeeds();
    // Puts the agent back to plain frames at 57600 (the end of a session): Done when the
    // line was already there or the agent confirmed it. Leaves the port open, reports nothing
    // and keeps the status text of the last operation (the result's text is that one). Not
    // after a stopped operation: an erase goes on in the agent, and the next connect finds it
    // anyway.
    OperationResult RestoreLine();

    // Reads one answer as every operation does: Done when an acknowledged answer was read
    // whole (its status character is the result's answer); NoAnswer, BadAnswer otherwise.
    OperationResult ReadAnswer();
    // Erase-range [start, end): Done when it ended with 'E', BoardFailed with 'F'. A stop
    // request is honoured after the answer of the current erase step.
    OperationResult EraseRange(uint32_t start, uint32_t end, bool flash);
    // Writes `image`'s bytes to [start, end) block by block, every block address counted
    // here: Done when every block was answered 'W' and, on a checked line, the region
    // checksum of [start, end) matched the image's. A block answered 'x' is written again up
    // to m_nWriteRetries times, then ends the load (BoardFailed with its record); a block
    // answered otherwise ends it naming its address and the answer (UnexpectedAnswer); a
    // verify failure whose record lies outside the block sent (a damaged frame wrote
    // elsewhere) is never retried. The last block is padded only up to the end of its memory.
    // A stop request is honoured after the current block's answer.
    OperationResult WriteImage(CImageFile& image, uint32_t start, uint32_t end, bool flash);
    // Compares [start, end) with `image`: on a checked line by the region checksum first, and
    // through read-and-verify frames when the checksums differ (or the line is unchecked),
    // stopping at the first difference (BoardFailed with the 'v' record). A range ending
    // inside a word compares only the image's bytes.
    OperationResult VerifyImage(CImageFile& image, uint32_t start, uint32_t end, bool flash);
    // Reads [start, start + length) with plain read frames and hands the memory bytes, in
    // address order, to `sink` piece by piece: Done when all of it was read.
    using ReadSink = void (*)(void* context, const uint8_t* bytes, size_t count);
    OperationResult ReadMemory(uint32_t start, uint32_t length, bool flash, ReadSink sink,
                               void* context);

    // The window's "Load Memory" once the image is open and checked: erase [base, base +
    // length), then write the image, with the progress texts of both; Done when the last
    // block was answered 'W' and the region checksum matched (the closing "Load 100%
    // complete" was shown). An image that does not lie inside the chosen memory is refused
    // before anything is sent.
    OperationResult LoadImage(CImageFile& image, uint32_t base, uint32_t length, bool flash);
    // An image with addresses of its own: every region erased before any is written (a
    // region whose erase shares a flash sector with another region's data cannot wipe it),
    // then each written at its address; the progress counts the whole image. Refused before
    // anything is sent when a region lies outside the chosen memory.
    OperationResult LoadRegions(const std::vector<ImageRegion>& regions, bool flash);
    // VerifyImage for each region in turn, the progress counting the whole image.
    OperationResult VerifyRegions(const std::vector<ImageRegion>& regions, bool flash);
    // The window's "Erase Flash" for a checked range: Done when it ended with 'E' (the
    // closing "Erase 100% complete" was shown).
    OperationResult EraseFlash(uint32_t start, uint32_t end, bool flash);

    // --- Stop -------------------------------------------------------------------------------
    // Asks the running operation to end after its current frame (an erase: after the current
    // step's answer); safe from any thread. The operation then ends Stopped, with a status
    // text saying what is left incomplete. The request holds until ClearStop, so that
    // operations run in a row all stop, and a stop asked for the moment work was handed to
    // another thread is not lost: a driver clears it before it starts new work, on the thread
    // that asks for stops.
    void RequestStop() { stopRequested_.store(true); }
    void ClearStop() { stopRequested_.store(false); }

    // --- The link and how operations use it --------------------------------------------------
    CSerialComm m_serial;
    // A block answered 'x' is written again up to this many times before the load stops (the
    // window keeps 0).
    int m_nWriteRetries = 0;

private:
    enum class ConnectResult { Connected, OpenFailed, NoAnswer, UnexpectedAnswer };

    // --- State of the operation under way ---------------------------------------------------
    char m_chStatus = 0;      // status character of the latest acknowledged answer
    uint32_t m_nCurAddr = 0;  // load: next block; erase: address last reported by the agent
    // Record of the latest 'v' or 'x' answer: failing address, expected and found value.
    uint32_t m_nFailAddr = 0;
    uint32_t m_nFailExpected = 0;
    uint32_t m_nFailFound = 0;
    int m_nRetriesMade = 0;  // extra writes of the operation's blocks
    bool m_bStopped = false;
    std::string m_strStatusText;
    // The line as agreed at the latest connect: frames with their CRC, its speed, and the
    // frames the agent buffers (1: one at a time).
    bool m_bChecked = false;
    uint32_t m_nLineBaud = 57600;
    uint32_t m_nAgentDepth = 1;
    // The agent answers 'S' (until it refuses one: an agent without sector checksums).
    bool agentSectorChecksums_ = true;
    // What the latest load left out: sectors that matched (of those compared), blocks that
    // were erased already.
    uint32_t sectorsSkipped_ = 0, sectorsCompared_ = 0;
    uint64_t blocksSkipped_ = 0;
    // Bytes on the line in the operation under way: sent, and received since it began.
    uint64_t bytesSent_ = 0, receivedAtStart_ = 0;
    uint64_t LineBytes() const { return bytesSent_ + m_serial.BytesReceived() - receivedAtStart_; }
    // Frames a load keeps outstanding on this line at most (1: stop-and-wait).
    size_t WindowDepth() const;
    // The longest stretch of line time a window holds.
    static constexpr uint32_t WINDOW_LINE_MS = 500;
    // Reads keep this many frames outstanding at most: enough to hide the round trip and the
    // agent's work, each answer being long.
    static constexpr size_t READ_WINDOW_FRAMES = 3;
    // The unit a load on a window erases ahead of its blocks: one flash sector.
    static constexpr uint32_t ERASE_AHEAD_BYTES = 0x10000;
    // How far behind a written stretch's last block its checksum is asked ('S', on a window).
    static constexpr uint32_t SUM_LAG_BYTES = ERASE_AHEAD_BYTES / 2;
    // What the latest connect agreed, in words ("Line Checked (CRC-16), 460800 Baud"); also
    // sent as the connect's progress text.
    std::string m_strLineNote;
    // How the operation failed, set where it failed (an operation that succeeds ignores it).
    Ending ending_ = Ending::Done;
    char lastAnswer_ = 0;        // status character of the latest answer, 0: none came
    bool recordEnded_ = false;   // a differing word (m_nFail*) ended the operation
    bool writing_ = false;       // a load has begun writing (its erase is done)
    uint32_t confirmedEnd_ = 0;  // a write: the end of the last block answered 'W'
    // Progress of an operation over several ranges (regions): the range under way covers
    // spanBytes_ after spanDone_ of spanTotal_ bytes; spanTotal_ 0: one range.
    uint64_t spanDone_ = 0, spanBytes_ = 0, spanTotal_ = 0;

    // Starts an operation: no stop, no failure, no answer yet.
    void BeginOperation();
    // The result of the operation just ended (ok: it did all that was asked), stopped at
    // `address`.
    OperationResult Result(Operation operation, bool ok, uint32_t address) const;
    // A load or verify that succeeded on a plain line checked frames were asked for says so
    // in its status text; gives ok.
    bool SayWhenUnchecked(bool ok);
    // Sets the status text of a failure and how the operation ended; gives false.
    bool Fail(Ending ending, const std::string& text);
    // The bodies of the public operations (internal ones call these).
    ConnectResult OpenAndHandshake();
    bool EraseSteps(uint32_t start, uint32_t end, bool flash);
    bool WriteBlocks(CImageFile& image, uint32_t start, uint32_t end, bool flash);
    bool CompareWithImage(CImageFile& image, uint32_t start, uint32_t end, bool flash);
    bool ReadPieces(uint32_t start, uint32_t length, bool flash, ReadSink sink, void* context);
    bool LoadRange(CImageFile& image, uint32_t base, uint32_t length, bool flash);
    // SectorCompare.cpp: the load of [base, end) on a checked line with the region checksum,
    // only the sectors that differ written, and the agent's answer to 'S' for [start, end)
    // (at most MAX_SECTOR_CHECKSUMS pieces) into crcs: *answered false when it refused or
    // does not know 'S'.
    bool LoadChangedSectors(CImageFile& image, uint32_t base, uint32_t end, bool flash);
    bool BoardSectorChecksums(uint32_t start, uint32_t end, bool flash, uint32_t* crcs,
                              bool* answered);
    // Asks for `count` CRC-32s with the frame `build` makes (answered with `status`) into
    // crcs, each refused or damaged answer asked again. *answered false when the agent
    // refused, or refused by NACK every time (then `knows` is cleared: an agent without the
    // frame), or, unless `damageEnds`, answered damaged every time; false when the line failed.
    bool AskChecksums(const std::function<size_t()>& build, uint32_t count, uint8_t status,
                      const char* unexpected, bool& knows, bool damageEnds, uint32_t* crcs,
                      bool* answered);
    // What the board holds in [from, to) (within one sector), read back unless the agent's
    // checksum says it is erased.
    bool ReadOutside(uint32_t from, uint32_t to, bool flash, std::vector<uint8_t>& bytes);
    // SectorPatch.cpp: a differing flash sector that the image covers whole, rewritten from
    // the agent's copy of it so that only its changed 4 KiB pieces cross the line. Which
    // pieces of the sector at `sector` differ from the image (positioned at the sector's first
    // byte): *changed the bitmap of them ('Q'), 0 when the sector goes whole (the agent cannot
    // patch, or too much of it changed). False when the line failed.
    bool PlanSectorPatch(CImageFile& image, uint32_t sector, uint32_t* changed);
    // The patch ('P' keeps the unchanged pieces) and the changed pieces' blocks from the image
    // (its bytes of the sector at imagePosition); the progress counts the sector after `done`
    // of `total`. *patched false when the agent did not patch, or may have done it otherwise
    // than asked: the caller writes the sector whole, which puts everything right.
    bool PatchSector(CImageFile& image, uint64_t imagePosition, uint32_t sector, uint32_t changed,
                     uint64_t done, uint64_t total, bool* patched);
    // The agent's 'Q' of the sector into crcs (PATCH_PIECES of them): *answered false when it
    // refused or does not know 'Q'.
    bool BoardPieceChecksums(uint32_t sector, uint32_t* crcs, bool* answered);
    // The agent answers 'Q' and 'P' (until it refuses them: an agent without the patch).
    bool agentSectorPatch_ = true;
    // LoadRegions and VerifyRegions (RegionLoad.cpp), and what both refuse before sending.
    bool LoadEachRegion(const std::vector<ImageRegion>& regions, bool flash);
    bool VerifyEachRegion(const std::vector<ImageRegion>& regions, bool flash);
    bool CheckRegions(const std::vector<ImageRegion>& regions, bool flash);
    // work(region, index) for each region in turn, the progress counting them all; a stop
    // asked for between two regions ends it with `stopFormat`.
    bool EachRegion(const std::vector<ImageRegion>& regions, const char* stopFormat,
                    const std::function<bool(const ImageRegion&, size_t)>& work);
    // The range under way covers `bytes` after `done` of `total` (0: it is all there is).
    void SetSpan(uint64_t done, uint64_t bytes, uint64_t total);
    // Handshake on the open port (a connect, the wake-up, a patient connect).
    ConnectResult Handshake();
    // Reads one answer; true when an acknowledged answer was read whole (m_chStatus and the
    // status text are set). readDataBytes: the data bytes a plain read ('r') asked for; they
    // follow the option byte at m_serial.m_rxBuf + 1. extension: the answer to an extension
    // frame, in checked framing in either mode.
    bool ReadResponse(uint32_t readDataBytes = 0, bool extension = false);

    // Sets the status text; it goes out with the next Refresh.
    void SetStatus(const std::string& text);
    // Reports the status text when it was set since the last report.
    void Refresh();
    void ProgressUpdate(LoaderPhase phase, uint32_t percent);
    // "Verify Failed ! frame for 0x00010200 answered 'F' (0x46) instead of 'R'": the answer
    // in m_chStatus to a frame that asked for something else.
    std::string AnsweredInsteadText(const char* operation, uint32_t address, char expected) const;
    // The status text of a 'v' or 'x' answer with the record in m_nFail*.
    void ShowVerifyFailure();
    // True (and the stop's status text, `format` with m_nCurAddr, set) when a stop was asked
    // for.
    bool StopHere(const char* format);
    // Connect's handshakes under m_connectPatience (PatientConnect.cpp). With wakeEarly, an
    // agent that does not answer the first handshake at once and cleanly is woken
    // (WakeAgent) before the patience goes on.
    ConnectResult PatientHandshake(bool wakeEarly);
    // A plain handshake whose answer (05 48, nothing else) must come within waitMs; true then.
    bool QuickHandshake(uint32_t waitMs);
    static constexpr uint32_t QUICK_HANDSHAKE_MS = 100;
    // Discards input until the line has been quiet for quietMs; false when it was not quiet
    // by the deadline.
    bool DrainUntilQuiet(uint32_t quietMs, std::chrono::steady_clock::time_point deadline);
    // One plain read of `bytes` (a power of two, 4..128) at width 4; on true the answer's data
    // field starts at m_serial.m_rxBuf + 1.
    bool ReadPiece(uint32_t address, uint32_t bytes, bool flash);
    // Whether the answer just read is read data of `bytes` whose sum holds (else the status
    // text says what it was).
    bool ReadAnswerHolds(uint32_t bytes);
    // Writes the first `count` bytes of m_serial.m_txBuf in one write, followed by their CRC
    // on a checked line; the result is not checked (a frame that did not go out shows up as a
    // missing answer).
    void WriteFrame(size_t count);
    // Writes an extension frame (already in checked framing) as it is.
    void WriteExtensionFrame(size_t count);
    // Sends the frame in m_serial.m_txBuf and reads its answer. On a checked line a refused
    // frame (NACK) or a damaged answer is followed by resynchronising and the same frame again,
    // a few times: the agent carried out nothing it refused, and every frame the engine
    // repeats does the same again.
    // attemptsMade: sends of this frame already made (and failed) elsewhere.
    bool Exchange(size_t count, uint32_t readDataBytes = 0, int attemptsMade = 0);
    // After the failed answer to the attempt-th send of a frame (0: the first): true when the
    // frame is to go again (checked line, refused or damaged, repeats left), the line
    // resynchronised.
    bool RepeatAfterRefusal(int attempt);
    // After a refusal: waits for a quiet line and sends handshakes (in the line's framing)
    // until one is answered; true then.
    bool Resynchronise();
    // Discards input until nothing has come for quietMs (or maxMs have passed); with `seen`,
    // keeps the first bytes there.
    void DrainLine(uint32_t quietMs, uint32_t maxMs, std::string* seen = nullptr);
    // How long a drain waits for quiet on the line at its present speed.
    uint32_t ResyncQuietMs() const;
    // Connect's steps after the handshake, and the wake-up of an agent left in another state.
    ConnectResult AgreeLine();
    ConnectResult WakeAgent();
    // After a wake burst: whether the agent answers a checked handshake at `baud` (and, when
    // it does, puts it back to plain frames at 57600); *plainAnswered set when a plain
    // handshake's answer came instead (an agent at its start-up state).
    bool FindCheckedAgent(uint32_t baud, bool* plainAnswered);
    bool AskCheckedMode(bool checked);
    // How many frames the agent buffers ('D') into m_nAgentDepth; 1 when it does not say.
    // False when the line could not be put back in step after the question.
    bool AskReceiveDepth();
    // The line as it ended: words for m_strLineNote about the window.
    std::string WindowNote() const;
    // Checked mode asked for at a connect. A refusal is asked again: an agent without the
    // extensions refuses every 'K' byte by byte, the same way each time, while one whose 'K'
    // arrived damaged takes the next. Only PLAIN_AGENT_REFUSALS such refusals (and no other
    // answer) make the line plain; an answer that leaves the agent's mode unknown wakes it
    // and asks again.
    enum class CheckedAgreement { Checked, PlainAgent, Failed };
    CheckedAgreement AgreeCheckedMode();
    static constexpr int PLAIN_AGENT_REFUSALS = 5;
    static constexpr int CHECKED_MODE_ASKS = 10;
    // A plain line that was not asked for: refused under m_linePlan.requireChecked (false),
    // else noted in the connect's status text.
    bool AcceptPlainLine();
    bool ChangeSpeed(uint32_t baud);
    // The board's CRC-32 of [start, end) into *crc, following its progress answers. reuseSums:
    // the agent may use the checksums it remembers of whole flash sectors (asked again
    // without that when it refuses it).
    bool RegionChecksum(uint32_t start, uint32_t end, bool flash, uint32_t* crc,
                        bool reuseSums = false);
    // The end of a load: the board's CRC-32 of [start, end) against the image's (final) one;
    // status 'W' when they agree, else the mismatch in the status text and false.
    bool ConfirmRegion(uint32_t start, uint32_t end, bool flash, uint32_t imageCrc,
                       bool reuseSums = false);
    // Whether the agent takes OPT_REUSE_SECTOR_SUMS (No once it refused a 'C' with it).
    bool agentReusesSums_ = true;
    // The CRC-32 of the image's next `length` bytes.
    bool ImageChecksum(CImageFile& image, uint32_t length, uint32_t* crc);
    // VerifyImage's read-and-verify frames.
    bool CompareImage(CImageFile& image, uint32_t start, uint32_t end, bool flash);
    // The status text for a region checksum that differs from the image's.
    void ShowChecksumMismatch(uint32_t start, uint32_t end, uint32_t board, uint32_t image);

    // A stretch of flash whose checksum the agent is asked ('S') right behind its last block,
    // on a window, against the image's; `confirmed` once its answer agreed.
    struct SectorSum {
        uint32_t start, end;
        uint32_t imageCrc;
        bool confirmed = false;
    };
    // How WriteBlocks goes about a range.
    struct WritePlan {
        // An erase frame before the blocks of each ERASE_AHEAD_BYTES unit (the load's erase,
        // done as its blocks arrive).
        bool eraseAhead = false;
        // The range is erased (by this load): flash blocks that are all FF need not be sent.
        bool erased = false;
        // The range ends with its own region checksum (on a checked line that has it on);
        // false where the load checks a larger range at its end.
        bool regionCheck = true;
        // The progress counts [countFrom, countTo) (the image's bytes in a range that also
        // writes back the board's own); both 0: the whole range.
        uint32_t countFrom = 0, countTo = 0;
        // Whole compressed blocks ('Z', of CompressedBlockBytes) where the agent knows them;
        // the rest plain.
        bool compress = false;
        // Stretches (in address order, inside the range) whose checksums follow their last
        // blocks on a window (SectorSums.cpp); a differing one ends the load.
        std::vector<SectorSum>* sums = nullptr;
    };
    // The blocks of [start, end) from `image`, as `plan` says.
    bool WriteBlocks(LoadSource& image, uint32_t start, uint32_t end, bool flash,
                     const WritePlan& plan);
    // Reads the image's next block at `next` into `block` and builds its frame; false (and
    // the status text) when the file fails.
    bool StageBlock(LoadSource& image, bool flash, uint64_t memoryEnd, uint32_t end, uint64_t& next,
                    uint32_t& imageCrc, WindowFrame& block);
    // Reads the next `count` bytes at `next` and builds their 'Z' frame: compressed, or stored
    // where that is shorter and the agent takes stored blocks (none when skip and they are all
    // FF: `skipped`); `plain` when the frame would be no shorter than the plain blocks of the
    // same bytes, or hides a frame (the image is put back for them, nothing staged); false
    // (and the status text) when the file fails.
    bool StageCompressed(LoadSource& image, bool flash, bool skipBlank, uint32_t count,
                         uint64_t& next, uint32_t& imageCrc, WindowFrame& block, bool& skipped,
                         bool& plain);
    // The bytes of a whole compressed block on this line: the most the agent takes, less
    // where the window's bytes would hold fewer than WINDOW_BLOCKS of them.
    uint32_t CompressedBlockBytes() const;
    static constexpr size_t WINDOW_BLOCKS = 4;
    // Bytes the window keeps on the line at most: what the agent's ring takes.
    size_t WindowBytes() const;
    BlockCompressor compressor_;
    bool compressing_ = false;  // the range under way sends compressed blocks
    // Asks (once a connection) whether the agent knows 'Z' and takes its largest blocks:
    // false when the line could not be put back in step after the question.
    bool ProbeCompression(bool flash, uint32_t address);
    enum class Knows { Unknown, Yes, No };
    Knows agentCompression_ = Knows::Unknown;
    // What the agent's 'Z' takes: MAX_INFLATED_BYTES and stored blocks, or, for the first
    // agents with 'Z', SMALL_INFLATED_BYTES of LZ4 blocks only.
    uint32_t agentInflateLimit_ = loader::SMALL_INFLATED_BYTES;
    bool agentStoredBlocks_ = false;
    // Sends the entry's frame (a plain one with the line's CRC, an extension frame as it is).
    void PutOnLine(const WindowFrame& entry);
    // SectorSums.cpp: the 'S' frame of `sum` into `entry`; the answer to a sum entry just
    // settled, checked against the image (false and the status text when it differs or is
    // not an answer to 'S').
    void StageSum(bool flash, const SectorSum& sum, WindowFrame& entry);
    bool TakeSumAnswer(const WindowFrame& entry, std::vector<SectorSum>& sums);
    // The agent's checksum of [start, end), just written, against the image's: *proven when it
    // agrees; false (and the status text) when it differs.
    bool ProveWritten(uint32_t start, uint32_t end, bool flash, uint32_t imageCrc, bool* proven);
    // The erase frame of the unit at `nextErase`, which moves past it.
    void StageErase(bool flash, uint32_t end, uint64_t& nextErase, WindowFrame& entry);
    // FrameLine.cpp: the window's entries go out, are answered, and the line is settled.
    void SendEntry(WindowFrame& entry);
    // Reads the oldest entry's answer (an erase: up to its closing answer), sending it first
    // when it is not on the line. True when it was answered; `clean` when the answer was the
    // one hoped for ('W', 'E', 'r' with data).
    bool SettleOldest(bool& clean);
    // After an answer that was not clean with other frames on the line: a handshake goes
    // behind them and everything is read up to its answer, so that the line is in step and
    // nothing is left of those frames. Every entry is then off the line.
    bool SettleLine();
    // On a checked line, whether the answer just read ('W' of a block, an 'e' record of an
    // erase) echoes the entry's frame: the address and option of a block, the start and end of
    // an erase. False (and the status text saying where the agent acted) when it does not.
    bool EchoHolds(const WindowFrame& entry);
    bool ReadUntilHandshakeAnswer(size_t maxBytes);
    // Ends a window that still has frames on the line (the operation stops or fails).
    void AbandonWindow();
    FrameWindow window_;
    // Builds the write-and-verify frame of the first blockBytes of m_serial.m_fileBuf.
    size_t BuildWriteBlock(bool flash, uint32_t address, uint32_t blockBytes);
    void ShowUnexpectedBlockAnswer(uint32_t address);
    void ShowWriteElsewhere(uint32_t address, uint32_t blockBytes);

    // Times a refused frame is sent again on a checked line.
    static constexpr int LINE_REPEATS = 3;
    uint8_t answer_[loader::MAX_CHECKED_ANSWER_BYTES] = {};  // the latest answer, whole
    bool damagedAnswer_ = false;  // the latest ReadResponse met an answer whose CRC failed
    bool nacked_ = false;         // the latest ReadResponse read a NACK
    bool lineSilent_ = false;     // the latest ReadResponse got no byte at all
    bool quiet_ = false;          // RestoreLine runs: no reports go out
    // The latest connect asked for checked frames and ended on a plain line.
    bool downgraded_ = false;
    // Until when a port just opened stays idle (loader::CONNECT_IDLE_MS after the open): the
    // agent then takes whatever an earlier host left of a frame for dropped, so that nothing
    // this connect sends completes it. The first write waits for it.
    std::chrono::steady_clock::time_point lineIdleUntil_{};
    bool PutLineBack();
    // RestoreLine's work: true when the line is back at plain frames at 57600.
    bool PutLineBackQuietly();

    LoaderEvents* events_;
    bool statusPending_ = false;
    // The port on which an erase was stopped: the agent finishes that erase range on its own
    // and only then reads the next frame, so the next handshake there would first meet the
    // rest of the erase's answers (cut where the port was closed meanwhile).
    std::string eraseLeftRunningOn_;
    uint64_t eraseStepsLeft_ = 0;  // at most this many answers of it are still to come
    std::atomic<bool> stopRequested_{false};
};

// The status line for each status character that has a text of its own, else null.
const char* StatusText(char status);

// Status texts of a stopped operation (formats of the address it got to): what the memory is
// left as.
constexpr const char* LOAD_STOPPED_FORMAT = "Load Stopped at 0x%08X: Memory Incomplete";
constexpr const char* ERASE_STOPPED_FORMAT = "Erase Stopped at 0x%08X: Flash Incomplete";
constexpr const char* VERIFY_STOPPED_FORMAT = "Verify Stopped at 0x%08X: Memory Not All Compared";
constexpr const char* READ_STOPPED_FORMAT = "Read Stopped at 0x%08X: Memory Not All Read";

// The status line after each block of a load that ends with the region checksum: "Write
// Verify Passed" waits for the checksum.
constexpr const char* BLOCK_WRITTEN_TEXT = "Block Written: Region Checksum Follows";

// What a connect says about the line when the agent has no checked frames.
constexpr const char* LINE_UNCHECKED_TEXT =
    "Line Unchecked: the agent has no checked frames (plain 8-bit sums, no region checksum)";
// A connect that found an agent without checked frames while they were required.
constexpr const char* LINE_REQUIRED_TEXT =
    "Connection Refused: the agent has no checked frames and a checked line is required";
// Added to the status of a connect, and of a load or verify, on a line that stayed plain
// although checked frames were asked for.
constexpr const char* UNCHECKED_SUFFIX = " (Line Unchecked)";
// A speed change that could not be confirmed, or an agent that cannot change speed.
constexpr const char* SPEED_FALLBACK_TEXT = "Line Speed Change Failed: carrying on at 57600 baud";
constexpr const char* SPEED_UNSUPPORTED_TEXT =
    "Line Speed Stays 57600 baud: the agent cannot change it";

}  // namespace romlift
