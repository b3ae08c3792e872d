#include "hostloader/engine/SerialComm.h"

#include "platform/Profile.h"
#include "protocol/LoaderExtensions.h"

CSerialComm::CSerialComm(platform::SerialSystem& serials) : serials_(serials) {}

void CSerialComm::ReadPortSetting()
{
    if (!platform::FileExists(SETTINGS_PATH)) return;
    m_strPortName = platform::GetProfileString(SETTINGS_SECTION, SETTINGS_KEY, m_strPortName,
                                               SETTINGS_BUFFER, SETTINGS_PATH);
}

uint32_t CSerialComm::ReadBaudSetting()
{
    if (!platform::FileExists(SETTINGS_PATH)) return 57600;
    const std::string text =
        platform::GetProfileString(SETTINGS_SECTION, BAUD_KEY, "57600", 16, SETTINGS_PATH);
    if (text.empty() || text.size() > 7 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 57600;
    const uint32_t baud = static_cast<uint32_t>(std::stoul(text));
    uint8_t value = 0;
    return loader::baudValueOf(baud, &value) ? baud : 57600;
}

bool CSerialComm::ReadRequireCheckedSetting()
{
    if (!platform::FileExists(SETTINGS_PATH)) return false;
    return platform::GetProfileString(SETTINGS_SECTION, REQUIRE_CHECKED_KEY, "0", 16,
                                      SETTINGS_PATH) == "1";
}

bool CSerialComm::ReadFullLoadSetting()
{
    if (!platform::FileExists(SETTINGS_PATH)) return false;
    return platform::GetProfileString(LOAD_SECTION, FULL_LOAD_KEY, "0", 16, SETTINGS_PATH) == "1";
}

bool CSerialComm::ReadCompressSetting()
{
    if (!platform::FileExists(SETTINGS_PATH)) return true;
    return platform::GetProfileString(LOAD_SECTION, COMPRESS_KEY, "1", 16, SETTINGS_PATH) != "0";
}

bool CSerialComm::Open()
{
    m_hPrevPort = std::move(m_hPort);
    m_hPort = serials_.Open(m_strPortName, nullptr);
    if (!m_hPort) {
        m_hPort = std::move(m_hPrevPort);
        return false;
    }
    // The new port takes the place of the one held before; release that one now rather than
    // keep it locked until the program ends.
    m_hPrevPort.reset();
    openName_ = m_strPortName;

    platform::SerialLineSettings line;
    line.baud = 57600;
    line.abortOnError = true;
    line.timeouts.readIntervalMs = 1000;
    line.timeouts.readTotalMultiplierMs = 20;
    line.timeouts.readTotalConstantMs = 0;
    line.timeouts.writeTotalMultiplierMs = 0;
    line.timeouts.writeTotalConstantMs = 1000;
    (void)m_hPort->Configure(line);  // not checked: the port is open once it opened
    line_ = line;
    return true;
}

bool CSerialComm::SetBaud(uint32_t baud)
{
    if (!m_hPort) return false;
    if (line_.baud == baud) return true;
    platform::SerialLineSettings line = line_;
    line.baud = baud;
    if (!m_hPort->Configure(line)) return false;
    line_ = line;
    return true;
}

bool CSerialComm::Receive(size_t count)
{
    if (count > AREA_BYTES) count = AREA_BYTES;
    for (int reads = 1;; ++reads) {
        // A read on no port fails, which counts as a read that delivered nothing.
        size_t got = m_hPort ? m_hPort->Read(m_rxBuf, count) : 0;
        bytesReceived_ += got;
        if (got == count) return true;
        if (got > 0) return false;
        if (reads >= MAX_READS) return false;
    }
}

bool CSerialComm::ReceiveAll(size_t count)
{
    if (count > AREA_BYTES) count = AREA_BYTES;
    size_t got = 0;
    for (int empty = 0; got < count;) {
        // One byte a read: each waits one byte's time-out, so MAX_READS empty ones take as
        // long as a Receive that gets nothing.
        const size_t n = m_hPort ? m_hPort->Read(m_rxBuf + got, 1) : 0;
        got += n;
        bytesReceived_ += n;
        empty = n > 0 ? 0 : empty + 1;
        if (empty >= MAX_READS) return false;
    }
    return true;
}

void CSerialComm::Close()
{
    m_hPort.reset();
    openName_.clear();
}
