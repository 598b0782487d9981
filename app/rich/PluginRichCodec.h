#pragma once

// A rich format served by one rich-reader plug-in: reading a file into a QTextDocument, the
// formatting the format keeps, its image scheme and the plug-in's recovery channel.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/rich/RichDocumentBuilder.h"
#include "editor/PluginManager.h"

class QTextDocument;

namespace richtext {

struct ReadTraits {
    bool underline = false;
    bool alignment = false;
    bool lists = false;
    bool operator==(const ReadTraits&) const = default;
};

struct WriteTraits {
    bool quote = false;
    bool code = false;
    bool operator==(const WriteTraits&) const = default;
};

// What the rich editor knows of a format.
class IRichFormatCodec {
  public:
    virtual ~IRichFormatCodec() = default;
    virtual QStringList extensions() const = 0;
    virtual ReadTraits read_traits() const = 0;
    virtual WriteTraits write_traits() const = 0;
    virtual QString image_scheme() const = 0;
    virtual bool read_into(const QByteArray& bytes, QTextDocument* document) = 0;
    virtual std::unique_ptr<qel_app::RichDocumentBuilder> read(const QByteArray& bytes,
                                                               QTextDocument* document) = 0;
};

}  // namespace richtext

namespace qel_app {

class PluginRichCodec : public richtext::IRichFormatCodec {
  public:
    using LoadedPlugin = editor::PluginManager::LoadedPlugin;

    PluginRichCodec(const LoadedPlugin* plugin, const QString& extension);

    QStringList extensions() const override { return {extension_}; }
    richtext::ReadTraits read_traits() const override;
    richtext::WriteTraits write_traits() const override;
    QString image_scheme() const override { return image_scheme_; }
    bool read_into(const QByteArray& bytes, QTextDocument* document) override;
    std::unique_ptr<RichDocumentBuilder> read(const QByteArray& bytes,
                                              QTextDocument* document) override;

    bool supports_recovery() const;
    std::string plugin_id() const;
    std::optional<QByteArray> recovery_diff(const QByteArray& file_bytes,
                                            QTextDocument* document) const;
    // 0 applied, 1 conflicts (counted in `conflicts`), 2 failed.
    int recovery_apply(const QByteArray& file_bytes, const QByteArray& patch,
                       QTextDocument* document, size_t* conflicts) const;

    const LoadedPlugin* plugin() const { return plugin_; }

  private:
    std::optional<editor::RichContent> read_content(const QByteArray& bytes) const;

    const LoadedPlugin* plugin_;
    QString extension_;
    uint32_t features_ = 0;
    uint32_t block_styles_ = 0;
    QString image_scheme_;
};

// The codec itself when it is a plug-in's codec with a recovery channel, else null.
PluginRichCodec* recovery_codec_of(richtext::IRichFormatCodec* codec);

}  // namespace qel_app
