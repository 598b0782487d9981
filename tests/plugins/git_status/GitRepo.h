#pragma once

// A throw-away git repository for tests: made with `git init`, committed with an identity given
// on the command line, and isolated from the user's and the system's git configuration.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace git_test {

inline void isolate_git_config() {
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
}

// Single-quoted for sh.
inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a command line in sh and returns its standard output; exit status in *status.
inline std::string shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

class GitRepo {
  public:
    GitRepo() {
        isolate_git_config();
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-repo-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
        git("init -q -b main");
    }
    GitRepo(const GitRepo&) = delete;
    GitRepo& operator=(const GitRepo&) = delete;
    ~GitRepo() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(const std::string& name) const { return root_ / name; }

    // git with the arguments as written (sh words), in the repository.
    std::string git(const std::string& args, int* status = nullptr) const {
        return shell("git --literal-pathspecs -C " + quoted(root_.string()) + " " + args + " 2>/dev/null", status);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(path(name).parent_path());
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void commit(const std::string& name, const std::string& bytes, const std::string& message = "c") const {
        write(name, bytes);
        git("add -- " + quoted(name));
        git("-c user.name=Tester -c user.email=tester@example.org commit -q -m " + quoted(message));
    }

  private:
    std::filesystem::path root_;
};

}  // namespace git_test
