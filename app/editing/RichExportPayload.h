#pragma once

#include <QByteArray>

#include <string>
#include <vector>

#include "editor/PluginAPI.h"

namespace qel_app {

struct RichExportImage {
    std::string name;  // UTF-8
    std::string mime;  // may be empty
    QByteArray data;
};

// Owns every byte `source` points to. `source`, `resources` and `marks` point into the payload
// itself, so it is neither copied nor moved once filled.
struct RichExportPayload {
    RichExportPayload() = default;
    RichExportPayload(const RichExportPayload&) = delete;
    RichExportPayload& operator=(const RichExportPayload&) = delete;

    QByteArray html;
    QByteArray title;
    QByteArray metadata;
    QByteArray original;
    QByteArray opf_path;
    std::string target_extension;
    std::string image_scheme;
    std::vector<RichExportImage> images;
    std::vector<std::string> mark_names;
    std::vector<EditorRichResource> resources;
    std::vector<EditorRichMark> marks;
    EditorRichSource source{};
};

}  // namespace qel_app
