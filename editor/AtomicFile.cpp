/*
 * Writes a file through a temporary that replaces the target on commit. start resolves the target
 * and opens the temporary, the write calls feed the stream, and commit finishes the stream before
 * replacing the target. ok_ carries the first failure forward to commit, and a non-empty temp_
 * means there is a temporary for abandon to delete.
 */
#include "editor/AtomicFile.h"

#include <mutex>
#include <random>
#include <string>

namespace editor {
namespace {

// The generator is shared by all threads and changes state on each call, hence the lock.
uint64_t next_temp_number() {
    static std::mutex mutex;
    static std::mt19937_64 generator(std::random_device{}());
    std::lock_guard<std::mutex> lock(mutex);
    return generator();
}

// Cuts `name` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_name(const std::string& name, size_t limit) {
    if (name.size() <= limit) return name;
    // If the first byte cut off is a continuation byte, the cut is inside a character and moves
    // back to its lead byte: "aé" is 3 bytes, and a limit of 2 leaves "a".
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
    const std::string name = target.filename().string();
    const std::string number = std::to_string(next_temp_number());
    const auto folder = target.parent_path();
    const size_t fixed = 1 + 1 + number.size() + 4;  // "." name "." number ".tmp"
    const size_t max_name = platform::max_name_length(folder);
    // With a 20-digit number fixed is 26, so a 255-byte limit leaves 229 for the name. The
    // comparison keeps the unsigned subtraction from wrapping.
    const size_t room = max_name > fixed ? max_name - fixed : 1;
    return folder / ("." + cut_name(name, room) + "." + number + ".tmp");
}

bool replace_file(const std::filesystem::path& temp, const std::filesystem::path& target) {
    return platform::replace_file(temp, target);
}

AtomicFile::~AtomicFile() {
    if (!committed_) abandon();
}

bool AtomicFile::open(const std::filesystem::path& target) {
    return start(target, 0666, false);
}

bool AtomicFile::open(const std::filesystem::path& target, unsigned mode) {
    return start(target, mode, true);
}

bool AtomicFile::start(const std::filesystem::path& target, unsigned mode, bool own_mode) {
    abandon();
    target_ = platform::resolve_link_target(target);
    // Built from the resolved path, so the temporary sits beside the real file and not beside a
    // link to it.
    temp_ = temp_path_for(target_);
    committed_ = false;
    own_mode_ = own_mode;
    ok_ = stream_.open(temp_, mode);
    // With temp_ cleared, a later abandon cannot delete a file that this object failed to create.
    if (!ok_) {
        target_.clear();
        temp_.clear();
        return false;
    }
    return true;
}

bool AtomicFile::write(std::span<const unsigned char> bytes) {
    if (!stream_.is_open() || !ok_) return false;
    ok_ = stream_.write(bytes.data(), bytes.size());
    return ok_;
}

bool AtomicFile::write(std::string_view bytes) {
    return write(std::span<const unsigned char>(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

bool AtomicFile::start_writeback() {
    if (!stream_.is_open() || !ok_) return false;
    ok_ = stream_.start_writeback();
    return ok_;
}

bool AtomicFile::commit() {
    if (!stream_.is_open()) return false;
    bool success = ok_;
    if (success) {
        success = stream_.finish();
    } else {
        stream_.discard();
    }
    const std::filesystem::path temp = std::move(temp_);
    // A moved-from path has an unspecified value, so it is cleared explicitly; otherwise abandon
    // might try to delete the old name.
    temp_.clear();
    if (success && platform::replace_file(temp, target_, own_mode_)) {
        committed_ = true;
        return true;
    }
    platform::remove_file(temp);
    return false;
}

void AtomicFile::abandon() {
    stream_.discard();
    if (!temp_.empty()) platform::remove_file(temp_);
    temp_.clear();
    target_.clear();
    ok_ = true;
}

}  // namespace editor
