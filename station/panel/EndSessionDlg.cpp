#include "station/panel/EndSessionDlg.h"

ui::DialogTemplate EndSessionTemplate()
{
    ui::DialogTemplate t;
    t.id = IDD_END_SESSION;
    t.caption = "Unreported Verdicts";
    t.width = 200;
    t.height = 62;
    t.fontName = "MS Sans Serif";
    t.fontPoints = 8;
    t.controls.push_back(ui::MakeControl(
        IDC_END_SESSION_TEXT, ui::Kind::Label,
        "The verdicts of this session are in no report yet. End the session and discard them?",
        {7, 7, 186, 24}));
    t.controls.push_back(
        ui::MakeControl(ui::ID_OK, ui::Kind::PushButton, "End Session", {62, 40, 62, 14}));
    t.controls.push_back(ui::MakeControl(ui::ID_CANCEL, ui::Kind::PushButton, "Keep Testing",
                                         {131, 40, 62, 14}, ui::STYLE_DEFAULT_BUTTON));
    return t;
}

bool TesterEndsSession(ui::DialogHost& host, ui::DialogModel* owner)
{
    ui::DialogModel question(EndSessionTemplate());
    question.onClicked = [&question](int id) {
        if (id == ui::ID_OK || id == ui::ID_CANCEL) question.EndDialog(id);
    };
    return host.RunModal(question, owner) == ui::ID_OK;
}
