// The application object: its injected platform services and the panel's menu commands.
#include "station/BoardTestApp.h"

#include "station/BoardTestDlg.h"
#include "station/PanelTemplate.h"

CBoardTestApp::CBoardTestApp(platform::SerialSystem& serial, ui::DialogHost& host,
                             platform::Shell& shell, platform::Sleeper& sleeper,
                             ExitFunction exitProcess)
    : m_serial(serial), m_host(host), m_shell(shell), m_sleeper(sleeper),
      m_exit(std::move(exitProcess))
{}

CBoardTestApp::~CBoardTestApp() = default;

void CBoardTestApp::OnCommand(int command)
{
    if (command == ID_FILE_QUIT)
        OnQuit();
    else if (command == ID_HELP_ABOUT)
        OnAbout();
}

void CBoardTestApp::OnQuit()
{
    if (m_pMainWnd) m_pMainWnd->EndSession();
}

void CBoardTestApp::OnAbout()
{
    ui::DialogModel about(AboutBoxTemplate());
    about.onClicked = [&about](int id) {
        if (id == ui::ID_OK) about.EndDialog(ui::ID_OK);
    };
    m_host.RunModal(about, m_pMainWnd ? &m_pMainWnd->Model() : nullptr);
}
