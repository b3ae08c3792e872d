// A scripted dialog host for window tests: message boxes are recorded, file dialogs answered
// from a queue, and each modal run is handed to the script registered for its template id.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/DialogHost.h"

namespace platform {

class FakeDialogHost : public ui::DialogHost {
public:
    struct Message {
        std::string text;
        std::string caption;
    };
    struct FileRequest {
        ui::FileDialogOptions options;
        ui::DialogModel* owner = nullptr;
    };
    // Plays the user inside a modal run: clicks, types, ends the dialog. When the script has
    // not ended the dialog, the run ends with ID_CANCEL (the user closed it).
    using Script = std::function<void(ui::DialogModel&)>;

    // The next file dialog's answer: a path (confirmed) or nullopt (cancelled). With nothing
    // queued the dialog is cancelled.
    void QueueFileAnswer(std::optional<std::string> path)
    {
        fileAnswers.push_back(std::move(path));
    }
    void SetScript(int templateId, Script script) { scripts[templateId] = std::move(script); }

    int RunModal(ui::DialogModel& dialog, ui::DialogModel* owner) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    // Records the question and gives the next queued answer (No when none is queued).
    bool Ask(const std::string& text, const std::string& caption) override
    {
        questions.push_back({text, caption});
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    bool OpenFile(const ui::FileDialogOptions& options, ui::DialogModel* owner,
                  std::string* path) override;

    std::vector<Message> messages;
    std::vector<Message> questions;
    std::deque<bool> answers;
    std::vector<FileRequest> fileRequests;
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<int> modalRuns;  // template ids, in order
    std::map<int, Script> scripts;
};

}  // namespace platform
