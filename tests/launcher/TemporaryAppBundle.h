// A throw-away app bundle holding a copy of the launcher (a copy, not a link:
// the launcher finds its bundle through its own real path), with helpers to
// put an engine framework in place and to run the launcher as a process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace QuorvelApp::Testing {

struct ProcessResult {
    int exitStatus = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

class TemporaryAppBundle {
public:
    TemporaryAppBundle();
    ~TemporaryAppBundle();
    TemporaryAppBundle(const TemporaryAppBundle&) = delete;
    TemporaryAppBundle& operator=(const TemporaryAppBundle&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path launcherPath() const { return path_ / "launcher"; }
    std::filesystem::path frameworkPath() const { return path_ / "Frameworks/UnityFramework.framework"; }
    // Where a probe engine writes its report: beside the bundle, not in it.
    std::filesystem::path reportPath() const { return path_.parent_path() / (path_.filename().string() + ".report"); }

    // Makes the framework folder, empty.
    void makeFrameworkFolder() const;
    // Copies `file` into the bundle at `relativePath`, making folders as needed.
    void install(const std::filesystem::path& file, const std::filesystem::path& relativePath) const;
    // Puts `file` into the bundle at `relativePath` as a hard link, which costs
    // nothing however large the file, or as a copy where the two lie on
    // different file systems. A program or library found through the link
    // finds its bundle there (the system names a hard link by the path it
    // was opened through).
    void link(const std::filesystem::path& file, const std::filesystem::path& relativePath) const;
    // Writes `contents` as the framework's executable.
    void writeEngineExecutable(const std::string& contents) const;

    // Runs the launcher with `arguments` (argv[1...]; argv[0] is its path) and
    // `environment` added to the test's own; output is captured.
    ProcessResult runLauncher(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment = {}) const;

private:
    std::filesystem::path path_;
};

// Runs `program` with the full vector `argv` and the test's environment plus
// `environment`; stdin is empty, stdout and stderr are captured.
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::filesystem::path& scratch);

std::string readFile(const std::filesystem::path& path);

}  // namespace QuorvelApp::Testing
