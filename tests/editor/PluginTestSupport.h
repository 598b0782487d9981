#pragma once

// Helpers for the plug-in tests: paths of the fixture plug-ins and a capture of standard error,
// where the manager writes its log lines.

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace editor::test {

inline std::filesystem::path fixture_plugin(const std::string& name) {
    return std::filesystem::path(QEL_FIXTURE_PLUGIN_DIR) / ("lib" + name + ".so");
}

// Redirects file descriptor 2 into a temporary file until finish() or destruction.
class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() { finish(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines written so far, without their line ends; stops the capture.
    std::vector<std::string> finish() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
            std::rewind(file_);
            std::string text;
            char chunk[4096];
            size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, got);
            std::fclose(file_);
            file_ = nullptr;
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                lines_.push_back(text.substr(start, end - start));
                start = end + 1;
            }
        }
        return lines_;
    }

  private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::vector<std::string> lines_;
};

}  // namespace editor::test
