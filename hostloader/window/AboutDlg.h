// Romlift's About box (template 100): logo, name and version, web and support addresses, and
// an OK button that closes it. It has no logic beyond its modal run.
#pragma once

#include "platform/ui/DialogHost.h"
#include "platform/ui/DialogModel.h"

class CAboutDlg {
public:
    CAboutDlg();
    // Shows the box over `owner` until OK (or Escape, or the close box); gives the result.
    int DoModal(ui::DialogHost& host, ui::DialogModel* owner);
    ui::DialogModel& Model() { return m_model; }

private:
    ui::DialogModel m_model;
};
