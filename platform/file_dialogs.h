#pragma once

#include "kit/task.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace platform {

// The system's open and save dialogs. Showing one returns at once and the choice is awaited;
// the dialog runs in the window's own event loop, never a nested one.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // Asks where to save a file, suggesting `suggestedName` in the downloads folder. Any file
    // type is accepted and replacing an existing file is confirmed first. Ends with the chosen
    // path, or none when the dialog was closed.
    virtual kit::Task<std::optional<QString>> saveFile(QWidget *parent, QString title,
                                                       QString suggestedName) = 0;
    // Asks for existing files; `filter` is a Qt name filter ("Images (*.png *.jpg)"), empty for
    // all files. Ends with the chosen paths, empty when the dialog was closed.
    virtual kit::Task<QStringList> openFiles(QWidget *parent, QString title, QString filter,
                                             bool multiple) = 0;

    // The dialogs in use: the system's unless a test installed others.
    static FileDialogs &I();
    // Installs `dialogs` (not owned); nullptr goes back to the system's.
    static void install(FileDialogs *dialogs);
};

// QFileDialog, opened with open() and completed from its finished signal.
class SystemFileDialogs : public FileDialogs {
public:
    kit::Task<std::optional<QString>> saveFile(QWidget *parent, QString title,
                                               QString suggestedName) override;
    kit::Task<QStringList> openFiles(QWidget *parent, QString title, QString filter,
                                     bool multiple) override;
};

} // namespace platform
