/*
 * Records each dialog request, then answers it from the front of a script queue or suspends the
 * caller on a completer. Save and open dialogs have separate queues, so `answerSave` cannot
 * resolve a waiting open dialog.
 */
#include "testing/fake_file_dialogs.h"

namespace testing_support {

FakeFileDialogs::FakeFileDialogs() { platform::FileDialogs::install(this); }

FakeFileDialogs::~FakeFileDialogs() {
    platform::FileDialogs::install(nullptr);
    // Dialogs still open close unanswered, so no awaiting coroutine is left hanging.
    while (answerSave(std::nullopt)) {
    }
    while (answerOpen({})) {
    }
}

kit::Task<std::optional<QString>> FakeFileDialogs::saveFile(QWidget *, QString title,
                                                            QString suggestedName) {
    requests.push_back({true, title, suggestedName, {}, false});
    if (!_saveScript.empty()) {
        auto answer = std::move(_saveScript.front());
        _saveScript.pop_front();
        co_return answer;
    }
    kit::Completer<std::optional<QString>> c;
    // The queued copy and the awaited local must share one state, since `answerSave` completes
    // only the copy.
    _pendingSave.push_back(c);
    auto answer = co_await c;
    co_return answer;
}

kit::Task<QStringList> FakeFileDialogs::openFiles(QWidget *, QString title, QString filter,
                                                  bool multiple) {
    requests.push_back({false, title, {}, filter, multiple});
    if (!_openScript.empty()) {
        auto answer = std::move(_openScript.front());
        _openScript.pop_front();
        co_return answer;
    }
    kit::Completer<QStringList> c;
    _pendingOpen.push_back(c);
    auto answer = co_await c;
    co_return answer;
}

bool FakeFileDialogs::answerSave(std::optional<QString> answer) {
    if (_pendingSave.empty()) return false;
    // Taken off the queue before completing, because the resumed caller may open another dialog
    // and add to the same queue.
    auto c = _pendingSave.front();
    _pendingSave.pop_front();
    c.complete(std::move(answer));
    return true;
}

// Works as `answerSave` does. An empty list is a valid answer, and the destructor uses it for
// unanswered dialogs.
bool FakeFileDialogs::answerOpen(QStringList answer) {
    if (_pendingOpen.empty()) return false;
    auto c = _pendingOpen.front();
    _pendingOpen.pop_front();
    c.complete(std::move(answer));
    return true;
}

} // namespace testing_support
