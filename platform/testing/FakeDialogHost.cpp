#include "platform/testing/FakeDialogHost.h"

namespace platform {

int FakeDialogHost::RunModal(ui::DialogModel& dialog, ui::DialogModel* /*owner*/)
{
    modalRuns.push_back(dialog.Template().id);
    dialog.ResetEnd();
    auto it = scripts.find(dialog.Template().id);
    if (it != scripts.end() && it->second) it->second(dialog);
    if (!dialog.Ended()) dialog.EndDialog(ui::ID_CANCEL);
    return dialog.Result();
}

void FakeDialogHost::MessageBox(const std::string& text, const std::string& caption)
{
    messages.push_back({text, caption});
}

bool FakeDialogHost::OpenFile(const ui::FileDialogOptions& options, ui::DialogModel* owner,
                              std::string* path)
{
    fileRequests.push_back({options, owner});
    if (fileAnswers.empty()) return false;
    std::optional<std::string> answer = fileAnswers.front();
    fileAnswers.pop_front();
    if (!answer) return false;
    if (path) *path = *answer;
    return true;
}

}  // namespace platform
