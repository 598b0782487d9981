#pragma once

// The user texts around rich reads, in the context "RichWarnings": a failed PDF extraction by its
// status, and the warning codes a rich reader returns with its result. They are shown as plain
// text: warnings carry names taken from the document.

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel_app {

QString pdf_extract_error_text(int code);
QString rich_warning_text(std::string_view code);
// The page count of the first valid "images_only:N" code, when it is above 0 and fits an int.
std::optional<int> images_only_count(const std::vector<std::string>& warnings);

}  // namespace qel_app
