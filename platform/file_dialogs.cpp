/*
 * Shows Qt file dialogs without blocking and lets a coroutine wait for the choice. Both the save
 * and the open request build a dialog on the heap, set its mode and give it to run, which ties the
 * dialog's end to a completer and returns the selected paths. The dialog deletes itself on
 * closing, so neither request touches it after the wait.
 */
#include "platform/file_dialogs.h"

#include "platform/paths.h"
#include "kit/qt_await.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace platform {

namespace {

FileDialogs *g_installed = nullptr;

QString startFolder() {
    try {
        return Paths::downloads();
    } catch (const std::exception &) {
        // The home folder stands in when the downloads folder cannot be determined, so a dialog
        // still opens.
        return QDir::homePath();
    }
}

// Opens `dialog` without blocking and ends with its selected files; empty when it was closed or
// destroyed first.
kit::Task<QStringList> run(QFileDialog *dialog) {
    kit::Completer<QStringList> done;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The selection is read inside the handler, while the dialog still exists; after closing it is
    // deleted.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done, dialog](int result) mutable {
        done.complete(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList{});
    });
    // Covers a dialog destroyed along with its parent before it finished, which would otherwise
    // leave the awaiting coroutine stuck. It must not use the dialog, which is already being torn
    // down.
    QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete({}); });
    dialog->open();
    auto closed = kit::fromLoop(done);
    QStringList files = co_await std::move(closed);
    co_return files;
}

QWidget *parentOr(QWidget *parent) { return parent ? parent : QApplication::activeWindow(); }

} // namespace

FileDialogs &FileDialogs::I() {
    static SystemFileDialogs system;
    return g_installed ? *g_installed : system;
}

void FileDialogs::install(FileDialogs *dialogs) { g_installed = dialogs; }

kit::Task<std::optional<QString>> SystemFileDialogs::saveFile(QWidget *parent, QString title,
                                                              QString suggestedName) {
    auto *dialog = new QFileDialog(parentOr(parent), title, startFolder());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user type a name that does not exist yet.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    auto t = run(dialog);
    QStringList files = co_await std::move(t);
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

kit::Task<QStringList> SystemFileDialogs::openFiles(QWidget *parent, QString title, QString filter,
                                                    bool multiple) {
    auto *dialog = new QFileDialog(parentOr(parent), title, startFolder(), filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    auto t = run(dialog);
    QStringList files = co_await std::move(t);
    co_return files;
}

} // namespace platform
