// Real books through the real plug-ins and the editor's builder: read chapter by chapter as the
// editor loads them, they give the same text as read whole, and every image they show resolves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <filesystem>

#include "app/rich/PluginRichCodec.h"
#include "RichTestSupport.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;

// Image occurrences of the document and how many of them have no image behind them.
std::pair<int, QStringList> images(QTextDocument& document) {
    // Counts image fragments, not distinct files: a picture shown twice adds two, and a missing
    // one is listed once for each place it appears.
    int count = 0;
    QStringList unresolved;
    // Blocks form one flat chain through the document, table cells and other frames included, so
    // no recursion is needed to reach nested images.
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) continue;
            ++count;
            const QString name = format.toImageFormat().name();
            // A resource the document can't supply comes back as an invalid QVariant, whose QImage
            // value is null, so missing and undecodable pictures end up in the same list.
            if (document.resource(QTextDocument::ImageResource, QUrl(name))
                    .value<QImage>()
                    .isNull())
                unresolved << name;
        }
    return {count, unresolved};
}

}  // namespace

TEST(RichBooks, ChunkedAndWholeGiveOneTextAndEveryImageResolves) {
    const struct {
        const char* library;
        const char* extension;
        QString folder;
        QStringList files;
        // Lower bound for the builder's chunk_count(); 0 asks for nothing, as in the FB2 row.
        int min_chapters;
    } books[] = {
        {"libcodec_epub.so",
         "epub",
         rich_test_data() + "/ubuntu-packaging-guide-epub",
         {"ubuntu-packaging-guide.epub"},
         2},
        {"libcodec_fb2.so", "fb2", rich_test_data() + "/fbreader/help",
         QDir(rich_test_data() + "/fbreader/help").entryList({"MiniHelp.*.fb2"}, QDir::Files), 0},
    };
    editor::PluginManager plugins;
    for (const auto& book : books) {
        SCOPED_TRACE(book.library);
        // The isEmpty() test must come first, since files[0] is out of range on an empty list. The
        // FB2 list is empty when its folder is absent.
        if (book.files.isEmpty() || !QFile::exists(book.folder + "/" + book.files[0])) {
            // FAIL() returns from the whole test, so on CI the first absent book ends it;
            // elsewhere the book is passed over and the next one is tried.
            if (qgetenv("CI") == "true") FAIL() << "missing " << book.folder.toStdString();
            std::printf("skipped: no %s; run scripts/fetch-test-data.sh\n",
                        book.folder.toStdString().c_str());
            continue;
        }
        const auto* plugin = plugins.load(fs::path(QEL_BUILT_PLUGIN_DIR) / book.library);
        ASSERT_NE(plugin, nullptr);
        PluginRichCodec codec(plugin, book.extension);
        for (const QString& file : book.files) {
            SCOPED_TRACE(file.toStdString());
            QFile f(book.folder + "/" + file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QTextDocument whole;
            ASSERT_TRUE(codec.read_into(bytes, &whole));
            // Declared before the builder that fills it, so it's destroyed after the builder.
            QTextDocument chunked;
            std::unique_ptr<RichDocumentBuilder> builder = codec.read(bytes, &chunked);
            ASSERT_NE(builder, nullptr);
            builder->prepare();
            // The work happens in the loop's condition: a first step of 2, then steps of 4 until
            // append_chunks() returns false. Only then may finish() run.
            for (bool more = builder->append_chunks(2); more; more = builder->append_chunks(4)) {
            }
            builder->finish();
            EXPECT_GE(builder->chunk_count(), book.min_chapters);
            EXPECT_EQ(chunked.toPlainText(), whole.toPlainText());
            EXPECT_GT(whole.toPlainText().size(), 500);  // the Chinese MiniHelp holds 626 characters
            const auto [count, unresolved] = images(whole);
            EXPECT_TRUE(unresolved.isEmpty()) << unresolved.join(", ").toStdString();
            // Compares the names in document order, so a picture lost only by the stepwise read is
            // named in the failure.
            EXPECT_EQ(images(chunked).second, unresolved);
            std::printf("%s: %d chapters, %d images, %lld characters\n", file.toUtf8().data(),
                        builder->chunk_count(), count,
                        static_cast<long long>(whole.toPlainText().size()));
        }
    }
}

}  // namespace qel_app::test
