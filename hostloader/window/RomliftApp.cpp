#include "hostloader/window/RomliftApp.h"

#include "hostloader/window/RomliftDlg.h"

bool CRomliftApp::InitInstance()
{
    // Qt's widgets need no class registration before use: the window is built at once.
    CRomliftDlg dlg(host_, serials_, shell_);
    // Ends before the window: a runner still working stops and joins first.
    std::unique_ptr<romlift::EngineRunner> runner = makeRunner ? makeRunner(dlg) : nullptr;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
