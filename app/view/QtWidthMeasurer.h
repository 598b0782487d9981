#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "editor/layout/IWidthMeasurer.h"

namespace qel_app {

// Widths of grapheme clusters in one font: ASCII from a table, other clusters through a bounded
// cache. Used on one thread only.
class QtWidthMeasurer : public editor::layout::IWidthMeasurer {
  public:
    static constexpr std::size_t kCacheLimit = 4096;

    explicit QtWidthMeasurer(const QFont& font);

    void set_font(const QFont& font);

    float space_advance() const override { return space_; }
    float measure(std::string_view cluster) const override;
    std::uint64_t metrics_key() const override { return key_; }

    const QFont& font() const { return font_; }
    std::size_t cache_size() const { return cluster_cache_.size(); }

  private:
    void fill_ascii_table();

    QFont font_;
    QFontMetricsF metrics_;
    std::array<float, 128> ascii_{};
    mutable std::unordered_map<std::string, float> cluster_cache_;
    float space_ = 0;
    std::uint64_t key_ = 1;
};

}  // namespace qel_app
