/*
 * Looks up single ASCII bytes in a table and other clusters in a map filled on demand; both hold
 * widths of the current font only, so changing it refills one and empties the other.
 */
#include "app/view/QtWidthMeasurer.h"

#include <QChar>
#include <QString>

namespace qel_app {

QtWidthMeasurer::QtWidthMeasurer(const QFont& font) : font_(font), metrics_(font_) {
    fill_ascii_table();
}

void QtWidthMeasurer::set_font(const QFont& font) {
    font_ = font;
    metrics_ = QFontMetricsF(font_);
    // Row-count requests carry this key, which tells widths of the old font from the new.
    ++key_;
    fill_ascii_table();
}

void QtWidthMeasurer::fill_ascii_table() {
    for (int c = 0; c < 128; ++c)
        ascii_[c] = static_cast<float>(metrics_.horizontalAdvance(QChar(static_cast<char16_t>(c))));
    space_ = ascii_[' '];
    cluster_cache_.clear();
}

float QtWidthMeasurer::measure(std::string_view cluster) const {
    if (cluster.size() == 1 && static_cast<unsigned char>(cluster[0]) < 0x80)
        return ascii_[static_cast<unsigned char>(cluster[0])];
    std::string bytes(cluster);
    if (const auto it = cluster_cache_.find(bytes); it != cluster_cache_.end()) return it->second;
    const QString text = QString::fromUtf8(cluster.data(), static_cast<qsizetype>(cluster.size()));
    const auto width = static_cast<float>(metrics_.horizontalAdvance(text));
    // At 4096 entries nothing is evicted: a further new cluster is measured again on each call
    // until the font changes.
    if (cluster_cache_.size() < kCacheLimit) cluster_cache_.emplace(std::move(bytes), width);
    return width;
}

}  // namespace qel_app
