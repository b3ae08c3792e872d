// The board test link: one serial line, command text out, heartbeat byte and reply text in.
#include "station/engine/BoardTestLink.h"

#include <cstdio>

static_assert(std::atomic<bool>::is_always_lock_free,
              "a stop request is stored from a signal handler");

platform::SerialLineSettings StationLineSettings()
{
    platform::SerialLineSettings s;
    s.baud = 57600;
    s.abortOnError = false;
    s.timeouts.readIntervalMs = platform::NO_INTERVAL_LIMIT;
    s.timeouts.readTotalMultiplierMs = 1000;
    s.timeouts.readTotalConstantMs = 100;
    s.timeouts.writeTotalMultiplierMs = 0;
    s.timeouts.writeTotalConstantMs = 0;
    return s;
}

bool BoardTestLink::Open(platform::SerialSystem& serials, const std::string& portName,
                         std::string* why)
{
    std::string reason;
    m_hComm = serials.Open(portName, &reason);
    if (!m_hComm) {
        if (reason.empty()) reason = portName + ": cannot be opened";
        if (why) *why = reason;
        return false;
    }
    // A device that refuses the settings is used with whatever it then has.
    m_hComm->Configure(StationLineSettings());
    return true;
}

bool BoardTestLink::Close()
{
    const bool wasOpen = m_hComm != nullptr;
    m_hComm.reset();
    return wasOpen;
}

LinkResult BoardTestLink::SendCommand(int code, int count, const uint32_t* params)
{
    // Code and count are two hex digits each and the buffer holds ten parameter words; a
    // caller outside that range gets its command cut to what fits, never a longer write.
    if (count < 0) count = 0;
    if (count > MAX_COMMAND_PARAMS) count = MAX_COMMAND_PARAMS;
    code &= MAX_COMMAND_CODE;

    int len = std::snprintf(m_szCommand, sizeof m_szCommand, "%02x,%02x", code, count);
    for (int i = 0; i < count; ++i)
        len += std::snprintf(m_szCommand + len, sizeof m_szCommand - len, ",%08x",
                             static_cast<unsigned>(params[i]));
    len += std::snprintf(m_szCommand + len, sizeof m_szCommand - len, "%c", REPLY_END);

    if (!m_hComm) return LINK_NO_RESPONSE;
    // Exchanges never overlap, so whatever is waiting now (the rest of an earlier reply, a
    // reply that came after a refused heartbeat) answers no command of this exchange.
    m_hComm->DiscardInput();
    // Whether the write went through shows in the heartbeat byte.
    m_hComm->Write(reinterpret_cast<const uint8_t*>(m_szCommand), static_cast<size_t>(len));

    uint8_t heartbeat = 0;
    const LinkResult result = m_hComm->Read(&heartbeat, 1) != 1 ? LINK_NO_RESPONSE
                              : heartbeat == HEARTBEAT_ACCEPT   ? LINK_OK
                                                                : LINK_INVALID;
    // A refused or missing heartbeat abandons the exchange; the board may answer it late.
    if (result != LINK_OK) synchronised_ = false;
    return result;
}

QuietResult BoardTestLink::AwaitQuiet()
{
    const int64_t deadline = clock_->NowMs() + REPLY_WAIT_LIMIT_MS;
    int quietReads = 0;
    while (quietReads < LINK_QUIET_READS) {
        if (StopRequested()) return QuietResult::Stopped;
        if (clock_->NowMs() >= deadline) return QuietResult::NeverQuiet;
        uint8_t byte = 0;
        if (m_hComm && m_hComm->Read(&byte, 1) == 1) {
            // Whatever else came with it goes too; the quiet is counted from now.
            m_hComm->DiscardInput();
            quietReads = 0;
        } else {
            ++quietReads;
        }
    }
    synchronised_ = true;
    return QuietResult::Quiet;
}

namespace {

int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Base-16 digits to a signed 32-bit word, saturating at 7FFFFFFF.
int32_t SaturatingHex(const uint8_t* digits, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value * 16 + static_cast<uint64_t>(HexValue(digits[i]));
        if (value > 0x7FFFFFFFu) return 0x7FFFFFFF;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

LinkResult BoardTestLink::ReadWords(int first, int stop)
{
    return ReadWordsBefore(first, stop, clock_->NowMs() + REPLY_WAIT_LIMIT_MS);
}

LinkResult BoardTestLink::ReadWordsBefore(int first, int stop, int64_t deadlineMs)
{
    if (first < 0) first = 0;
    if (stop > BOARD_REPLY_WORDS) stop = BOARD_REPLY_WORDS;
    if (first >= stop) return LINK_OK;

    int index = first;
    uint8_t digits[REPLY_MAX_DIGITS + 1];
    int digitCount = 0;
    int emptyReads = 0;
    bool byteArrived = false;

    lastReadStopped_ = false;
    for (;;) {
        // The wait was stopped: the reply is given up as one that never came.
        if (StopRequested()) {
            lastReadStopped_ = true;
            return LINK_NO_RESPONSE;
        }
        // Bytes that never end the reply (separators without end) do not hold it past its
        // limit either.
        if (clock_->NowMs() >= deadlineMs) return LINK_NO_RESPONSE;
        uint8_t byte = 0;
        if (!m_hComm || m_hComm->Read(&byte, 1) != 1) {
            ++emptyReads;
            // Once the reply has begun, one silent time-out ends it: it was cut off before its
            // last word, and no word of it may be judged beside words of an older reply.
            if (byteArrived) return LINK_NO_RESPONSE;
            if (emptyReads >= REPLY_EMPTY_READ_LIMIT) return LINK_NO_RESPONSE;
            continue;
        }
        byteArrived = true;

        if (HexValue(byte) >= 0) {
            digits[digitCount++] = byte;
            if (digitCount > REPLY_MAX_DIGITS) return LINK_INVALID;
            continue;
        }

        if (digitCount > 0) {
            m_reply.words[index++] = SaturatingHex(digits, digitCount);
            digitCount = 0;
        }
        if (index == stop) return LINK_OK;
        if (byte == REPLY_END) return LINK_INVALID;
    }
}

LinkResult BoardTestLink::ReadReply(int expectedCode, BoardReply& dest)
{
    const int64_t deadline = clock_->NowMs() + REPLY_WAIT_LIMIT_MS;
    LinkResult result = ReadWordsBefore(0, REPLY_FIRST_DATA, deadline);
    if (result != LINK_NO_RESPONSE) {
        // Only a whole header gets here; an invalid one may still have been ended early by
        // "#", and the words it did not reach hold an older reply's values.
        const int32_t dataCount = m_reply.words[REPLY_DATA_COUNT];
        if (m_reply.words[REPLY_ECHOED_CODE] != expectedCode) result = LINK_INVALID;
        if (dataCount > MAX_REPLY_DATA_WORDS) result = LINK_INVALID;
        if (dataCount != 0 && result != LINK_INVALID)
            result = ReadWordsBefore(REPLY_FIRST_DATA, REPLY_FIRST_DATA + dataCount, deadline);
    }
    // Anything short of the whole reply abandons the exchange: its rest may still come.
    if (result != LINK_OK) synchronised_ = false;
    dest = m_reply;
    return result;
}
