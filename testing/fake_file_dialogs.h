#pragma once

#include "platform/file_dialogs.h"

#include <deque>
#include <vector>

namespace testing_support {

// Answers the app's file dialogs from a script instead of showing them. Installed while it
// lives. Each dialog takes the next scripted answer; with none scripted it stays open until the
// test answers it with answerSave/answerOpen.
class FakeFileDialogs : public platform::FileDialogs {
public:
    struct Request {
        bool save;
        QString title;
        QString suggestedName; // save dialogs
        QString filter;        // open dialogs
        bool multiple = false;
    };

    FakeFileDialogs();
    ~FakeFileDialogs() override;

    kit::Task<std::optional<QString>> saveFile(QWidget *parent, QString title,
                                               QString suggestedName) override;
    kit::Task<QStringList> openFiles(QWidget *parent, QString title, QString filter,
                                     bool multiple) override;

    // Scripts the answer of the next save dialog: a path, or none for "closed".
    void scriptSave(std::optional<QString> answer) { _saveScript.push_back(std::move(answer)); }
    void scriptOpen(QStringList answer) { _openScript.push_back(std::move(answer)); }

    // Answers the oldest dialog still open; false when none is.
    bool answerSave(std::optional<QString> answer);
    bool answerOpen(QStringList answer);
    std::size_t openDialogs() const { return _pendingSave.size() + _pendingOpen.size(); }

    std::vector<Request> requests;

private:
    std::deque<std::optional<QString>> _saveScript;
    std::deque<QStringList> _openScript;
    std::deque<kit::Completer<std::optional<QString>>> _pendingSave;
    std::deque<kit::Completer<QStringList>> _pendingOpen;
};

} // namespace testing_support
