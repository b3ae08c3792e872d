// The loader engine's serial link: port name (the window remembers it in ./Romlift.ini), open
// with the loader's line settings, receive into a fixed area, close. It never interprets what
// it carries; frames and answers belong to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SerialPort.h"

class CSerialComm {
public:
    static constexpr size_t AREA_BYTES = 141;
    // Reads a receive makes before it gives up on an answer that does not come.
    static constexpr int MAX_READS = 101;

    // The settings file, relative to the current working directory.
    static constexpr const char* SETTINGS_PATH = "./Romlift.ini";
    static constexpr const char* SETTINGS_SECTION = "Serial";
    static constexpr const char* SETTINGS_KEY = "SerPort";
    // A stored name is read whole, up to the longest device path the system allows.
    static constexpr size_t SETTINGS_BUFFER = 4097;

    static constexpr const char* OPEN_ERROR_TEXT =
        "Error opening com port.  COM port is already open, or unavailable. Try another COM "
        "port or check cable connection.";
    static constexpr const char* OPEN_ERROR_CAPTION = "Com Error";

    // `serials` opens devices by port name.
    explicit CSerialComm(platform::SerialSystem& serials);

    static constexpr const char* BAUD_KEY = "Baud";

    // Replaces m_strPortName with the stored name when the settings file exists.
    void ReadPortSetting();
    // The line speed to ask for after connecting: [Serial] Baud of the settings file when it
    // names a speed the board can run (57600, 115200, 230400, 460800), else 57600.
    static uint32_t ReadBaudSetting();
    // [Serial] RequireChecked=1 in the settings file: a load refuses to run on a plain line
    // (an agent without checked frames). Any other value, or none, allows it.
    static constexpr const char* REQUIRE_CHECKED_KEY = "RequireChecked";
    static bool ReadRequireCheckedSetting();
    // Whether loads are to be full ones (every sector written, none compared first): [Load]
    // Full=1 in the settings file.
    static constexpr const char* LOAD_SECTION = "Load";
    static constexpr const char* FULL_LOAD_KEY = "Full";
    static bool ReadFullLoadSetting();
    // Whether loads send compressed blocks: yes unless [Load] Compress=0 in the settings file.
    static constexpr const char* COMPRESS_KEY = "Compress";
    static bool ReadCompressSetting();
    // Opens m_strPortName with the loader's line settings. On failure keeps the handle held
    // before (the caller shows OPEN_ERROR_TEXT). A successful open while another port is held
    // closes that earlier port first.
    bool Open();
    // Changes the open port's speed, keeping the other line settings; false when the port
    // refused it (or none is open).
    bool SetBaud(uint32_t baud);
    // Receives exactly `count` bytes into m_rxBuf from its first byte on, with at most
    // MAX_READS reads; a read that brings some but not all bytes ends the receive at once.
    bool Receive(size_t count);
    // Receives exactly `count` bytes into m_rxBuf however they are split over reads; gives up
    // after MAX_READS reads in a row that bring nothing. For the checked line, where a late
    // byte is caught by the CRC rather than by the timing of the reads.
    bool ReceiveAll(size_t count);
    // Bytes Receive and ReceiveAll have taken from the port since it was made.
    uint64_t BytesReceived() const { return bytesReceived_; }
    // Closes m_hPort (null included) and sets it to null.
    void Close();
    // The name m_hPort was opened under; empty while no port is open.
    const std::string& OpenPortName() const { return openName_; }

    uint8_t m_txBuf[AREA_BYTES] = {};                   // each frame is built here from byte 0 on
    uint8_t m_rxBuf[AREA_BYTES] = {};                   // each receive overwrites from byte 0 on
    uint8_t m_fileBuf[AREA_BYTES] = {};                 // one block of the image file at a time
    std::unique_ptr<platform::SerialPort> m_hPrevPort;  // held before the latest open attempt
    std::unique_ptr<platform::SerialPort> m_hPort;      // null when no port is open
    std::string m_strPortName = "Com1";

private:
    platform::SerialSystem& serials_;
    std::string openName_;
    uint64_t bytesReceived_ = 0;
    platform::SerialLineSettings line_;  // as the latest open configured the port
};
