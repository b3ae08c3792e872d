#include "hostloader/window/AboutDlg.h"

#include "hostloader/window/RomliftTemplate.h"

// OK (id 1), Enter, Escape and the close box end the run through the model's standard
// OK and cancel; nothing else needs a handler.
CAboutDlg::CAboutDlg() : m_model(romlift::AboutBoxTemplate()) {}

int CAboutDlg::DoModal(ui::DialogHost& host, ui::DialogModel* owner)
{
    m_model.ResetEnd();
    return host.RunModal(m_model, owner);
}
