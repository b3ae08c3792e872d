#include "SerialComm.h"

#include "Profile.h"

CSerialComm::CSerialComm(platform::SerialSystem& serials) : serials_(serials) {}

void CSerialComm::ReadPortSetting()
{
    if (!platform::FileExists(SETTINGS_PATH)) return;
    m_strPortName = platform::GetProfileString(SETTINGS_SECTION, SETTINGS_KEY, m_strPortName,
                                               SETTINGS_BUFFER, SETTINGS_PATH);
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
    (void)m_hPort->Configure(line);  // as on the original platform, not checked
    return true;
}

bool CSerialComm::Receive(size_t count)
{
    if (count > AREA_BYTES) count = AREA_BYTES;
    for (int reads = 1;; ++reads) {
        // A read on no port fails, which counts as a read that delivered nothing.
        size_t got = m_hPort ? m_hPort->Read(m_rxBuf, count) : 0;
        if (got == count) return true;
        if (got > 0) return false;
        if (reads >= MAX_READS) return false;
    }
}

void CSerialComm::Close()
{
    m_hPort.reset();
    openName_.clear();
}
