#pragma once

// Interim atomic writer for table files: bytes go to a hidden temporary beside the target
// ("." + name + "." + decimal + ".tmp"), which replaces the target only on commit. Same calls as
// the core's general atomic writer so the table code does not change when it moves onto it.

#include <cstdint>
#include <filesystem>
#include <span>

namespace editor {

class TableFileWriter {
  public:
    TableFileWriter() = default;
    TableFileWriter(const TableFileWriter&) = delete;
    TableFileWriter& operator=(const TableFileWriter&) = delete;
    ~TableFileWriter() { abandon(); }

    bool open(const std::filesystem::path& target);
    bool write(std::span<const unsigned char> bytes);
    bool commit();
    void abandon();

  private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool ok_ = true;
};

}  // namespace editor
