#pragma once

#include <QString>

namespace qel_app {

// A project file is ".qelproject" inside a folder named ".qel".
bool is_project_file_path(const QString& path);

}  // namespace qel_app
