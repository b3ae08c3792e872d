// Romlift's main window: the operation state of the loader, the texts bound to its controls,
// the serial port, and every handler. It is written against the humble control model of
// template 102 (ui::DialogModel), so it runs and is tested without a display.
//
// Where the members are defined:
//   RomliftDlg.cpp       window handlers (OnInitDialog .. OnHelpAbout), DoModal and the
//                        wiring of the model's notifications to the handlers;
//   RomliftDlgCore.cpp   construction, Refresh and the control locking (EnableTargetControls,
//                        EnableEraseControls, DisableEraseControls), which the loader
//                        operations rely on;
//   LoaderOperations.cpp ReadResponse, EraseRange, WriteImage, OnConnect, OnLoadMemory,
//                        OnEraseFlash;
//   ReadbackOperations.cpp VerifyImage, ReadMemory (read-and-verify and plain read frames,
//                        used by the command-line loader; the window sends neither).
#pragma once

#include <cstdint>
#include <string>

#include "ImageFile.h"
#include "SerialComm.h"
#include "Shell.h"
#include "SerialPort.h"
#include "ui/DialogHost.h"
#include "ui/DialogModel.h"

// The progress bar of the window: control 1005 of the model.
class CProgressBar {
public:
    CProgressBar(ui::DialogModel& model, int id) : model_(model), id_(id) {}
    void SetRange(int low, int high) { model_.SetRange(id_, low, high); }
    void SetPos(int position) { model_.SetPosition(id_, position); }
    int GetPos() const { return model_.Position(id_); }

private:
    ui::DialogModel& model_;
    int id_;
};

class CRomliftDlg {
public:
    CRomliftDlg(ui::DialogHost& host, platform::SerialSystem& serials, platform::Shell& shell);
    CRomliftDlg(const CRomliftDlg&) = delete;
    CRomliftDlg& operator=(const CRomliftDlg&) = delete;

    // Runs the window modally through the host (OnInitDialog first); gives the end result.
    int DoModal();
    ui::DialogModel& Model() { return m_model; }

    // --- Window -----------------------------------------------------------------------------
    bool OnInitDialog();
    void OnSelchangePort();
    void OnDisconnect();
    void OnRadioFlash();
    void OnRadioSram();
    void OnRadioEraseChip();
    void OnRadioEraseSectors();
    void OnChangeBaseAddr();
    void OnChangeEraseBase();
    void OnChangeEraseUpper();
    void OnSelectFile();
    void OnHelpHelp();
    void OnHelpAbout();
    // Sets the target controls' enabled state, then enables (true) or disables (false) the
    // erase controls.
    void EnableTargetControls(bool enable);
    // Enables the erase controls while Flash is selected; otherwise changes nothing.
    void EnableEraseControls();
    void DisableEraseControls();
    // Copies the six bound texts into their controls, then paints now.
    void Refresh();

    // --- Loader operations ------------------------------------------------------------------
    // Reads one answer; true when an acknowledged answer was read whole (m_chStatus and the
    // status text are set).
    bool ReadResponse();
    // Erase-range [start, end); true when it ended with 'E' or 'F'.
    bool EraseRange(uint32_t start, uint32_t end, int32_t flash);
    // Writes m_file's bytes to [start, end) block by block; true when every block was
    // acknowledged.
    bool WriteImage(uint32_t start, uint32_t end, int32_t flash);
    // Compares [start, end) with m_file's bytes through read-and-verify frames, stopping at the
    // first difference ('v': its record in m_nFail* and the status text); true when every
    // answer was read whole. A range ending inside a word compares only the image's bytes.
    bool VerifyImage(uint32_t start, uint32_t end, int32_t flash);
    // Reads [start, start + length) with plain read frames and hands the memory bytes, in
    // address order, to `sink` piece by piece; true when all of it was read (false: the status
    // text says why).
    using ReadSink = void (*)(void* context, const uint8_t* bytes, size_t count);
    bool ReadMemory(uint32_t start, uint32_t length, int32_t flash, ReadSink sink, void* context);
    void OnConnect();
    void OnLoadMemory();
    void OnEraseFlash();

    // --- Operation state --------------------------------------------------------------------
    bool m_bConnected = false;
    int32_t m_bFlash = 1;           // 1: Flash selected, 0: SRAM
    int32_t m_bEraseSectors = 0;    // 1: "Erase Sectors", 0: "Erase Entire Chip"
    uint32_t m_nCurAddr = 0;
    char m_chStatus = 0;            // status character of the latest acknowledged answer
    uint32_t m_nEraseBase = 0;
    uint32_t m_nEraseUpper = 0;
    // Record of the latest 'v' or 'x' answer: failing address, expected and found value.
    uint32_t m_nFailAddr = 0;
    uint32_t m_nFailExpected = 0;
    uint32_t m_nFailFound = 0;
    // A block answered 'x' is written again up to this many times before the load stops (the
    // window keeps 0); m_nRetriesMade counts the extra writes of the latest load.
    int m_nWriteRetries = 0;
    int m_nRetriesMade = 0;

    // --- Texts bound to controls (pushed into them by Refresh) ------------------------------
    std::string m_strStatusText;              // 1023
    std::string m_strProgress;                // 1022
    std::string m_strFilePath;                // 1012
    std::string m_strBaseAddr = "00000000";   // 1007
    std::string m_strEraseBase = "00000000";  // 1017
    std::string m_strEraseUpper = "00000000"; // 1018

    ui::DialogModel m_model;
    CProgressBar m_progress;
    CSerialComm m_serial;
    CImageFile m_file;

private:
    // Progress bar to percent, progress text from format and percent, refresh.
    void ProgressUpdate(uint32_t percent, const char* format);
    // The status text of a 'v' or 'x' answer with the record in m_nFail*.
    void ShowVerifyFailure();
    // One plain read of `bytes` (a power of two, 4..128) at width 4; on true the answer's data
    // field (items as on the line) starts at m_serial.m_rxBuf + 1.
    bool ReadPiece(uint32_t address, uint32_t bytes, int32_t flash);
    // Writes the first `count` bytes of m_serial.m_txBuf in one write; the result is not
    // checked (a frame that did not go out shows up as a missing answer).
    void WriteFrame(size_t count);
    // Reads the edit box into `member` and gives its value as a hexadecimal address.
    uint32_t ReadAddressBox(int id, std::string& member);

    ui::DialogHost& host_;
    platform::Shell& shell_;
};

// An address text as an unsigned 32-bit value: hexadecimal digits, empty gives 0, a value
// too large for 32 bits gives FFFFFFFF; reading stops at the first non-hexadecimal character.
uint32_t ParseHexAddress(const std::string& text);

// done * 100 / total in 64 bits with integer division (total > 0), so any range is exact.
uint32_t ScaledPercent(uint32_t done, uint32_t total);
