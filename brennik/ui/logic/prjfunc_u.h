// ProjectCommands: new, open, save and close of the collector's project, without any window.
//
// The commands change the configuration tree (through TreeOperations and the project file), the
// current project path, the caption and the message pane's text, raise SX_NetConfigProjectState,
// and ask the tree window to show or hide its tree (ProjectView). Texts here are UTF-8 (paths are
// file system bytes, UTF-8 on Linux); the tree's texts stay code page 1251.
//
//   save(P):  P equal to the new-project path (letter case ignored) asks the file chooser first
//             (starting in folder()); a cancelled choice saves nothing and changes nothing. Then the tree is
//             written to P; a write that fails is shown to the operator ("Проект не сохранен: ...") and
//             changes nothing else, so a failure is never reported as a saved project. On success: path
//             := P, caption "Brennik v1.32 - <file>", message "Текущий проект сохранен - <file>",
//             project state 1, tree shown, folder() := P's folder.
//   open(P):  reads P (the reader shows its own errors), then sets the node pictures as the
//             settings say (ProjectView::applyPictures); whatever the read gave: path := P, caption,
//             message "Открыт проект - <file>", state 1, tree shown, folder() := P's folder.
//   newProject(): a fresh tree; path := program directory + "noname.prj"; caption; message
//             "Открыт проект - noname.prj"; state 0; tree shown.
//   close():  nothing when no project is open (state 2); else a fresh tree, message "Проект
//             <file> закрыт", path empty, caption "Brennik v1.32", state 2, tree hidden.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "model/itemslib_u.h"

namespace brennik::ui {

// "Brennik v1.32"
inline constexpr const char* kProgramTitle = "Brennik v1.32";
// The name of a new, not yet saved project.
inline constexpr const char* kNewProjectName = "noname.prj";

// The file dialogs of the project commands, starting in `folder`: a chosen path, or nothing when
// cancelled.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<std::string> chooseProjectToOpen(const std::string& folder) = 0;
    virtual std::optional<std::string> chooseProjectToSave(const std::string& folder) = 0;
};

// What the commands change in the windows.
struct ProjectView {
    std::function<void(bool shown)> showTree;
    // After every project read: the node pictures on or off as the settings say (PictShow).
    std::function<void()> applyPictures;
    std::function<int()> projectState; // the tree window's project state (0, 1, 2)
};

class ProjectCommands {
public:
    ProjectCommands(TreeOperations& ops, std::string programDir, FileChooser& files, ProjectView view);

    bool save(const std::string& path);
    void open(const std::string& path);
    void newProject();
    void close();

    const std::string& path() const { return path_; }
    std::string caption() const;
    const std::string& message() const { return message_; }
    std::string newProjectPath() const { return programDir_ + kNewProjectName; }
    FileChooser& files() const { return files_; }

    // Where the file dialogs start: the folder of the project last opened or saved (also in an
    // earlier run, setFolder), while it exists; else the program directory.
    std::string folder() const;
    // The remembered folder itself (empty when none), and setting it (a start-up from memory).
    const std::string& rememberedFolder() const { return folder_; }
    void setFolder(std::string folder) { folder_ = std::move(folder); }

private:
    void raiseProjectState(int state);

    TreeOperations& ops_;
    std::string programDir_;
    FileChooser& files_;
    ProjectView view_;
    std::string path_;
    std::string message_;
    std::string folder_;
};

// The file name of a path (the part after the last '/').
std::string fileNameOf(const std::string& path);
// The folder of a path with its trailing '/' (empty when the path names no folder).
std::string folderOf(const std::string& path);
// Whether two paths are equal without regard to letter case (ASCII and Cyrillic of UTF-8).
bool samePathIgnoringCase(const std::string& a, const std::string& b);

} // namespace brennik::ui
