/*
 * Builds a throw-away bundle folder under the scratch directory, copies the launcher into it, and
 * runs the launcher or any program as a child process. The folder's unique name is shared by its
 * report file and its ".out" and ".err" captures, which lie beside it, so the destructor can
 * remove all four together. runProcess writes the child's stdout and stderr to those two files and
 * reads them back once the child has exited.
 */
#include "TemporaryAppBundle.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace QuorvelApp::Testing {

namespace fs = std::filesystem;

namespace {

fs::path makeUniqueFolder()
{
    fs::create_directories(QUORVEL_LAUNCHER_SCRATCH_DIR);
    std::string pattern = (fs::path(QUORVEL_LAUNCHER_SCRATCH_DIR) / "bundle-XXXXXX").string();
    // mkdtemp fills in the six X's in place inside pattern's buffer, so returning pattern gives
    // the folder that was actually made.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    return pattern;
}

}  // namespace

TemporaryAppBundle::TemporaryAppBundle()
    : path_(makeUniqueFolder())
{
    install(QUORVEL_LAUNCHER_PATH, "launcher");
}

TemporaryAppBundle::~TemporaryAppBundle()
{
    // The error_code overloads keep the destructor from throwing; files that were never written,
    // such as a report when no probe ran, are skipped quietly.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    fs::remove(reportPath(), ignored);
    fs::remove(path_.string() + ".out", ignored);
    fs::remove(path_.string() + ".err", ignored);
}

void TemporaryAppBundle::makeFrameworkFolder() const
{
    fs::create_directories(frameworkPath());
}

void TemporaryAppBundle::install(const fs::path& file, const fs::path& relativePath) const
{
    fs::path target = path_ / relativePath;
    fs::create_directories(target.parent_path());
    fs::copy_file(file, target, fs::copy_options::overwrite_existing);
    // Gives the copy the source's permission bits, so an installed launcher stays executable.
    fs::permissions(target, fs::status(file).permissions());
}

void TemporaryAppBundle::link(const fs::path& file, const fs::path& relativePath) const
{
    fs::path target = path_ / relativePath;
    fs::create_directories(target.parent_path());
    std::error_code error;
    fs::create_hard_link(file, target, error);
    // Any failure to link, such as different file systems or a target that already exists, falls
    // back to a copy that overwrites the target.
    if (error) {
        install(file, relativePath);
    }
}

void TemporaryAppBundle::writeEngineExecutable(const std::string& contents) const
{
    makeFrameworkFolder();
    // The temporary stream is flushed and closed at the end of this statement; a failed write is
    // not reported.
    std::ofstream(frameworkPath() / "UnityFramework", std::ios::binary) << contents;
}

ProcessResult TemporaryAppBundle::runLauncher(const std::vector<std::string>& arguments,
                                              const std::vector<std::string>& environment) const
{
    std::vector<std::string> argv{launcherPath().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Passing the bundle path as scratch puts the captures at "<bundle>.out" and "<bundle>.err",
    // where the destructor removes them.
    return runProcess(launcherPath(), argv, environment, path_.string());
}

ProcessResult runProcess(const fs::path& program, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const fs::path& scratch)
{
    std::string outPath = scratch.string() + ".out";
    std::string errPath = scratch.string() + ".err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Gives the child an empty stdin, so it can never block waiting on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // The test's environment, less the variables that `environment` sets.
    auto overridden = [&](std::string_view var) {
        for (const std::string& added : environment) {
            // The name keeps its '=': "PATH=/x" gives "PATH=", so a variable such as "PATHX=..."
            // is not taken as overridden.
            std::string_view name = std::string_view(added).substr(0, added.find('=') + 1);
            if (var.substr(0, name.size()) == name) {
                return true;
            }
        }
        return false;
    };
    std::vector<char*> env;
    for (char** var = environ; *var != nullptr; ++var) {
        if (!overridden(*var)) {
            env.push_back(*var);
        }
    }
    // The overrides are appended after the inherited variables they replace.
    for (const std::string& var : environment) {
        env.push_back(const_cast<char*>(var.c_str()));
    }
    env.push_back(nullptr);

    pid_t pid = 0;
    int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        throw std::system_error(spawnError, std::generic_category(), "posix_spawn");
    }
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waitpid");
        }
    }

    ProcessResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

std::string readFile(const fs::path& path)
{
    // A missing or unreadable file yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace QuorvelApp::Testing
