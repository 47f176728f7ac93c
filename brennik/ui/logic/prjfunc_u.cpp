/*
 * Carries out the project commands on the configuration tree and keeps the current path, the
 * message pane text and the last-used folder between calls. Each command changes the tree, updates
 * these fields and raises the project state, then asks the view to show or hide the tree. The path
 * helpers split at the last '/' and compare paths case-insensitively after converting them to code
 * page 1251.
 */
#include "logic/prjfunc_u.h"

#include <filesystem>
#include <system_error>

#include "common/cp1251.h"
#include "model/project_file.h"

namespace brennik::ui {

namespace {

// Lower case of a cp1251 text (Latin and Cyrillic letters).
std::string lowerCp1251(std::string text) {
    for (char& ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // In code page 1251, Latin capitals and the capital Cyrillic range 0xC0..0xDF each sit 32
        // below their lower-case forms; Ё sits elsewhere, so it is mapped on its own.
        if (c >= 'A' && c <= 'Z')
            ch = static_cast<char>(c + 32);
        else if (c >= 0xC0 && c <= 0xDF)
            ch = static_cast<char>(c + 32);
        else if (c == 0xA8) // Ё
            ch = static_cast<char>(0xB8);
    }
    return text;
}

} // namespace

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // The trailing '/' is kept: "/a/b.prj" gives "/a/", and "b.prj" gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool samePathIgnoringCase(const std::string& a, const std::string& b) {
    return lowerCp1251(common::utf8ToCp1251(a)) == lowerCp1251(common::utf8ToCp1251(b));
}

ProjectCommands::ProjectCommands(TreeOperations& ops, std::string programDir, FileChooser& files,
                                 ProjectView view)
    : ops_(ops), programDir_(std::move(programDir)), files_(files), view_(std::move(view)) {}

std::string ProjectCommands::folder() const {
    std::error_code ec;
    // The error_code overload reports a missing or unreadable folder as false instead of throwing,
    // which falls back to the program directory.
    if (!folder_.empty() && std::filesystem::is_directory(folder_, ec))
        return folder_;
    return programDir_;
}

std::string ProjectCommands::caption() const {
    if (path_.empty())
        return kProgramTitle;
    return std::string(kProgramTitle) + " - " + fileNameOf(path_);
}

void ProjectCommands::raiseProjectState(int state) {
    ops_.bus().raise(common::Notification::NetConfigProjectState, 0, state);
}

bool ProjectCommands::save(const std::string& requested) {
    std::string path = requested;
    // Only the new-project path brings up the chooser: with program directory "/opt/x/",
    // "/opt/x/NONAME.PRJ" matches.
    if (samePathIgnoringCase(path, newProjectPath())) {
        const std::optional<std::string> chosen = files_.chooseProjectToSave(folder());
        if (!chosen)
            return false;
        path = *chosen;
    }
    const ProjectWriteResult written = writeProject(ops_.tree(), path);
    // On failure path_, folder_ and message_ keep their old values and no project state is raised.
    if (!written.ok) {
        ops_.prompt().error(kProgramTitle, common::utf8ToCp1251("Проект не сохранен: ") + written.error);
        return false;
    }
    path_ = path;
    // A path without a '/' leaves the remembered folder as it was.
    if (const std::string where = folderOf(path_); !where.empty())
        folder_ = where;
    message_ = "Текущий проект сохранен - " + fileNameOf(path_);
    raiseProjectState(1);
    if (view_.showTree)
        view_.showTree(true);
    return true;
}

void ProjectCommands::open(const std::string& path) {
    // The steps after the read run whatever the read gave, so state 1 is raised even for a file
    // that failed to load.
    readProject(ops_, path);
    if (view_.applyPictures)
        view_.applyPictures();
    path_ = path;
    if (const std::string where = folderOf(path_); !where.empty())
        folder_ = where;
    message_ = "Открыт проект - " + fileNameOf(path_);
    raiseProjectState(1);
    if (view_.showTree)
        view_.showTree(true);
}

void ProjectCommands::newProject() {
    ops_.newTree();
    path_ = newProjectPath();
    message_ = std::string("Открыт проект - ") + kNewProjectName;
    raiseProjectState(0);
    if (view_.showTree)
        view_.showTree(true);
}

void ProjectCommands::close() {
    // Without a projectState callback, close always proceeds.
    if (view_.projectState && view_.projectState() == 2)
        return;
    ops_.newTree();
    // The message is built before path_ is cleared because it needs the file name.
    message_ = "Проект " + fileNameOf(path_) + " закрыт";
    path_.clear();
    raiseProjectState(2);
    if (view_.showTree)
        view_.showTree(false);
}

} // namespace brennik::ui
