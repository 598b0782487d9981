/*
 * Assembles FileTable::Columns for tests by appending one entry to the folder or file vectors per
 * call and packing the names into one shared blob. The constructor adds the nameless root as
 * folder 0. Nothing is validated here, so tests can also build columns that the table must refuse.
 */
#pragma once

// Builds table columns by hand: folders are given in table order by their relative path, files by
// folder index and name.

#include <string>
#include <unordered_map>

#include "editor/FileTable.h"

namespace editor::test {

class TableBuilder {
  public:
    TableBuilder() {
        c_.folder_parent.push_back(0);
        c_.folder_name_offset.push_back(0);
        c_.folder_name_length.push_back(0);
        index_[""] = 0;
    }

    // Splits at the last slash: "a/b" stores the name "b" under the index of "a". The parent must
    // have been added before, otherwise index_.at throws.
    TableBuilder& folder(const std::string& path) {
        const size_t slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        index_[path] = static_cast<uint32_t>(c_.folder_parent.size());
        c_.folder_parent.push_back(index_.at(parent));
        c_.folder_name_offset.push_back(static_cast<uint32_t>(c_.names.size()));
        c_.folder_name_length.push_back(static_cast<uint16_t>(name.size()));
        c_.names += name;
        return *this;
    }

    // Rows are kept in call order; Columns::valid() accepts them if their folder indices do not
    // decrease.
    TableBuilder& file(uint32_t folder, const std::string& name, uint64_t size = 0,
                       uint64_t mtime = 0, FileVerdict verdict = FileVerdict::kVerdictUnknown) {
        c_.file_folder.push_back(folder);
        c_.file_name_offset.push_back(static_cast<uint32_t>(c_.names.size()));
        c_.file_name_length.push_back(static_cast<uint16_t>(name.size()));
        c_.file_size.push_back(size);
        c_.file_mtime.push_back(mtime);
        c_.verdicts.push_back(static_cast<uint8_t>(verdict));
        c_.names += name;
        return *this;
    }

    FileTable::Columns columns() const { return c_; }

  private:
    FileTable::Columns c_;
    std::unordered_map<std::string, uint32_t> index_;
};

}  // namespace editor::test
