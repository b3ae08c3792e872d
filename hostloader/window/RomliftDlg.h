// Romlift's main window: the texts bound to its controls, the window's state, and every
// handler. It is written against the humble control model of template 102 (ui::DialogModel),
// so it runs and is tested without a display. The talking to the board is its loader engine's
// (hostloader/engine); the handlers start engine work through a runner and mirror the
// engine's reports into the controls.
//
// Where the members are defined:
//   RomliftDlg.cpp         window handlers (OnInitDialog .. OnClose), DoModal and the wiring
//                          of the model's notifications to the handlers; construction,
//                          Refresh, the control locking (EnableTargetControls,
//                          EnableEraseControls, DisableEraseControls) and the engine reports;
//   RomliftDlgOperations.cpp OnConnect, OnLoadMemory, OnEraseFlash and what follows them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "hostloader/engine/ImageFile.h"
#include "hostloader/engine/LoadableImage.h"
#include "hostloader/engine/LoaderEngine.h"
#include "hostloader/engine/SerialComm.h"
#include "hostloader/window/EngineRunner.h"
#include "platform/SerialPort.h"
#include "platform/Shell.h"
#include "platform/ui/DialogHost.h"
#include "platform/ui/DialogModel.h"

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

class CRomliftDlg : public romlift::LoaderEvents {
public:
    CRomliftDlg(ui::DialogHost& host, platform::SerialSystem& serials, platform::Shell& shell);
    CRomliftDlg(const CRomliftDlg&) = delete;
    CRomliftDlg& operator=(const CRomliftDlg&) = delete;

    // Runs the window modally through the host (OnInitDialog first); gives the end result.
    int DoModal();
    ui::DialogModel& Model() { return m_model; }
    // Engine work runs through `runner` from now on (by default at once, on this thread).
    void UseRunner(romlift::EngineRunner& runner) { runner_ = &runner; }
    // True while a connect, load or erase runs.
    bool Busy() const { return m_bBusy; }
    // How the latest connect, load or erase ended.
    const romlift::OperationResult& LastResult() const { return lastResult_; }
    // The line the connection stands on (checked frames, speed); as at start while
    // disconnected.
    const romlift::LineAgreement& Line() const { return line_; }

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
    // The close box: ends the run; while an operation runs, asks first, then stops it.
    void OnClose();
    // Sets the target controls' enabled state, then enables (true) or disables (false) the
    // erase controls.
    void EnableTargetControls(bool enable);
    // Enables the erase controls while Flash is selected; otherwise changes nothing.
    void EnableEraseControls();
    void DisableEraseControls();
    // Copies the six bound texts into their controls (and paints now while engine work holds
    // this thread).
    void Refresh();

    // --- Loader operations (the engine does the talking) ------------------------------------
    void OnConnect();
    void OnLoadMemory();
    void OnEraseFlash();

    // --- Engine reports, on the window's thread -----------------------------------------------
    void OnStatus(const std::string& text) override;
    void OnProgress(romlift::LoaderPhase phase, uint32_t percent, const std::string& text) override;
    void OnAlert(const std::string& text, const std::string& caption) override;

    // --- Operation state --------------------------------------------------------------------
    bool m_bConnected = false;
    int32_t m_bFlash = 1;         // 1: Flash selected, 0: SRAM
    int32_t m_bEraseSectors = 0;  // 1: "Erase Sectors", 0: "Erase Entire Chip"
    uint32_t m_nEraseBase = 0;
    uint32_t m_nEraseUpper = 0;
    bool m_bBusy = false;  // an operation runs on the engine

    // --- Texts bound to controls (pushed into them by Refresh) ------------------------------
    std::string m_strStatusText;               // 1023
    std::string m_strProgress;                 // 1022
    std::string m_strFilePath;                 // 1012
    std::string m_strBaseAddr = "00000000";    // 1007
    std::string m_strEraseBase = "00000000";   // 1017
    std::string m_strEraseUpper = "00000000";  // 1018

    ui::DialogModel m_model;
    CProgressBar m_progress;
    romlift::LoaderEngine m_engine;
    CSerialComm& m_serial;  // the engine's link; touched here only while no operation runs
    CImageFile m_file;

private:
    // Reads the edit box into `member` and gives its value as a hexadecimal address.
    uint32_t ReadAddressBox(int id, std::string& member);
    // Locks (true) or frees the port list and "Connect to Target" around engine work, and
    // runs `work` through the runner; `done` follows on this thread.
    void RunOperation(std::function<romlift::OperationResult()> work,
                      std::function<void(const romlift::OperationResult&)> done);
    void FinishConnect(const romlift::OperationResult& result);
    // A load refused before anything was sent: its status, the earlier progress cleared,
    // the controls free again.
    void RefuseLoad(const std::string& status);
    void AfterLoad(const romlift::OperationResult& result);
    // The status line for an image that cannot be loaded (a damaged record names the file).
    std::string ImageProblemText(const std::string& why) const;
    // After an operation: a "Disconnect Target" or a close asked for while it ran.
    void AfterOperation();
    // Closes the port and locks the controls; the status line reads `status`.
    void Disconnect(const std::string& status);
    // Choosing a memory: a base box that holds an address of the other memory gets the
    // start of the chosen one.
    void OfferBaseOf(bool flash);

    ui::DialogHost& host_;
    platform::Shell& shell_;
    romlift::InlineRunner inlineRunner_;
    romlift::EngineRunner* runner_ = &inlineRunner_;
    romlift::OperationResult lastResult_;
    romlift::LoadableImage image_;  // the image of the load under way
    romlift::LineAgreement line_;
    bool disconnectAfterWork_ = false;
    bool closeAfterWork_ = false;
};

// An address text as an unsigned 32-bit value: hexadecimal digits, empty gives 0, a value
// too large for 32 bits gives FFFFFFFF; reading stops at the first non-hexadecimal character.
uint32_t ParseHexAddress(const std::string& text);
// The eight hexadecimal digits an address box shows for an address.
std::string AddressText(uint32_t address);
