#pragma once

// The kinds of tab beside the text editor (PDF viewer, table, image viewer, rich editor), made
// through one factory. A kind not built yet has no entry: a PDF then fails to open, and files of
// the other kinds take the text road.

#include <QString>

#include <functional>
#include <memory>

#include "editor/PluginManager.h"

class QObject;
class QWidget;

namespace qel_app {

class DocumentTab;
class PluginRichCodec;

// A PDF viewer as the window drives it while it asks for a password.
class PdfTabDriver {
  public:
    virtual ~PdfTabDriver();
    // The viewer; the driver owns it until the window takes it.
    virtual DocumentTab* tab() = 0;
    virtual std::unique_ptr<DocumentTab> take() = 0;
    virtual bool open(const QString& path) = 0;
    virtual bool needs_password() = 0;
    virtual void set_password(const QString& password) = 0;
    // Hands the viewer's extract requests (source path, with images) to `handler`; the connection
    // lives as long as the viewer and `context`.
    virtual void connect_extract(QObject* context,
                                 std::function<void(const QString& source_path, bool with_images)>
                                     handler) = 0;
};

struct TabKinds {
    std::function<std::unique_ptr<PdfTabDriver>(QWidget* parent)> pdf;
    // A loaded tab, or null when it failed.
    // `open_as_text` is what the table's "open as text" request calls.
    std::function<std::unique_ptr<DocumentTab>(editor::PluginManager& host, const QString& path,
                                               std::function<void(const QString&)> open_as_text,
                                               QWidget* parent)>
        table;
    std::function<std::unique_ptr<DocumentTab>(const editor::PluginManager::LoadedPlugin& decoder,
                                               const QString& path, QWidget* parent)>
        image;
    std::function<std::unique_ptr<DocumentTab>(PluginRichCodec& codec, editor::PluginManager& host,
                                               const QString& path, QWidget* parent)>
        rich;
};

// The process-wide kinds; each kind registers itself once it exists.
TabKinds& tab_kinds();

}  // namespace qel_app
