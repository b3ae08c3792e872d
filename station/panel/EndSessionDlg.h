// The question before a session's verdicts are thrown away: the panel is about to end (Escape,
// the close box, File Quit) while some row carries a verdict that no report holds.
#pragma once

#include "platform/ui/DialogHost.h"
#include "platform/ui/DialogModel.h"

constexpr int IDD_END_SESSION = 142;
constexpr int IDC_END_SESSION_TEXT = 1100;
// "End Session" is the dialog's OK; "Keep Testing", its cancel, is the default button, so
// Enter and Escape both keep the verdicts.

ui::DialogTemplate EndSessionTemplate();

// Asks the tester; true when the tester chose to end the session.
bool TesterEndsSession(ui::DialogHost& host, ui::DialogModel* owner);
