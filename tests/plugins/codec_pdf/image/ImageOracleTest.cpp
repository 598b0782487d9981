// The decoder against pdfimages (poppler-utils): JPEG bytes as stored, gray, RGB and indexed
// pixels as pdfimages -png paints them, stencil masks painted where pdfimages shows black; on the
// image-bearing files of the corpus and on generated files. An AES copy made with qpdf gives the
// same images. Without the tools or the fetched files the tests skip (and fail under CI=true).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ImageFixtures.h"

using namespace pdftest;
namespace fs = std::filesystem;

namespace {

// Checks ImageDecoder against independent tools. list_images turns the table of pdfimages -list
// into rows, and check_against_pdfimages has the same tool extract the images, decodes the object
// of each row that has a number and is no soft mask, and picks the comparison from the row's
// encoding, type and colour. The running index of a row links it to the extracted file, so listing
// and extraction must see the same PDF. The encryption test compares the decoder with itself
// instead, on a plain file and its qpdf copies. A tool or file that is absent ends a test through
// skip_or_fail.
bool on_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Runs the command through the shell and collects its standard output in blocks. The exit status
// is dropped, so a command that fails without output and a pipe that cannot be opened both give an
// empty string.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Single quotes keep spaces and shell characters in a path literal when it becomes part of a
// command line.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A file that cannot be opened gives an empty vector, so a missing extracted file shows up as a
// byte mismatch in the caller.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Listed {
    int index = 0;  // pdfimages' file number
    std::string type, color, enc;
    int bpc = 0;
    // Stays 0, through atoi, when the column holds no number; the tests skip such rows because the
    // decoder is asked by object number.
    int object = 0;
};

// The rows of pdfimages -list; empty when the tool is missing.
std::vector<Listed> list_images(const fs::path& pdf) {
    std::vector<Listed> rows;
    std::istringstream lines(command_output("pdfimages -list " + quoted(pdf) + " 2>/dev/null"));
    std::string line;
    int index = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        // The heading and the dashed rule do not start with a digit. Twelve words also guarantee
        // that the highest column read below, w[10], exists.
        if (w.size() < 12 || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
        Listed row;
        // Counts each accepted row, soft masks included, because pdfimages numbers its output
        // files the same way. Dropping rows here instead of in the callers would pair later rows
        // with the wrong files.
        row.index = index++;
        row.type = w[2];
        row.color = w[5];
        row.bpc = std::atoi(w[7].c_str());
        row.enc = w[8];
        row.object = std::atoi(w[10].c_str());
        rows.push_back(row);
    }
    return rows;
}

// Creates a directory for the life of the object and removes it with its contents. The name
// depends only on the process ID, so two objects alive in one process share the directory, and the
// first one destroyed empties it for both.
class TempDir {
  public:
    TempDir() : path_(fs::temp_directory_path() / ("qel-pdf-images-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Builds the name pdfimages gives an extracted file: prefix "j", index 7 and "jpg" make j-007.jpg.
fs::path numbered(const fs::path& dir, const std::string& prefix, int index, const char* ext) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%03d.%s", prefix.c_str(), index, ext);
    return dir / name;
}

QImage load(const std::vector<uint8_t>& bytes) {
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
}

// Counts the pixels that differ; both images as opaque RGB.
int64_t differing_pixels(const QImage& ours, const QImage& theirs) {
    // A size mismatch returns -1, which no count can equal, so a caller expecting 0 fails and the
    // loops below never read outside the smaller image.
    if (ours.size() != theirs.size()) return -1;
    // Bringing both to one format lets a gray or palette PNG be compared with an RGB one by colour
    // alone.
    const QImage a = ours.convertToFormat(QImage::Format_RGB32);
    const QImage b = theirs.convertToFormat(QImage::Format_RGB32);
    int64_t differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
    }
    return differ;
}

// Checks every image of a file against pdfimages; returns the number checked, -1 when skipped.
int check_against_pdfimages(const fs::path& pdf, const std::string& label) {
    const std::vector<Listed> rows = list_images(pdf);
    // A missing tool and a PDF without images look the same here: both give no rows and count as
    // skipped.
    if (rows.empty()) return -1;
    TempDir dir;
    // Two extractions are needed: -j leaves JPEG data as stored, for the byte comparison, while
    // -png gives decoded pixels. The prefixes j and p keep the two sets apart in one directory.
    const std::string jpegs = "pdfimages -j " + quoted(pdf) + " " + quoted(dir.path() / "j");
    const std::string pngs = "pdfimages -png " + quoted(pdf) + " " + quoted(dir.path() / "p");
    if (std::system((jpegs + " 2>/dev/null").c_str()) != 0 ||
        std::system((pngs + " 2>/dev/null").c_str()) != 0) {
        return -1;
    }
    const std::vector<uint8_t> bytes = read_file(pdf);
    pdfimport::ImageDecoder decoder(bytes, {});
    int checked = 0;
    // Rows that fit none of the three branches, such as 16-bit gray, are neither compared nor
    // counted. A row that fails before its comparison is not counted either.
    for (const Listed& row : rows) {
        // A soft mask has a row of its own but is not decoded as an image by itself here.
        if (row.type == "smask" || row.object == 0) continue;
        std::vector<std::string> warnings;
        const pdfimport::DecodedImage image =
            decoder.decode(placement(row.object, 100, 100, 0xFF336699u), &warnings);
        const std::string where = label + " object " + std::to_string(row.object);
        if (row.enc == "jpeg") {
            // This catches a placeholder as well as a JPEG that was decoded and written again in
            // another format.
            if (image.mime != "image/jpeg") {
                ADD_FAILURE() << where << " is not passed through" << testing::PrintToString(warnings);
                continue;
            }
            EXPECT_EQ(image.bytes, read_file(numbered(dir.path(), "j", row.index, "jpg"))) << where;
            ++checked;
        } else if (row.type == "stencil") {
            if (image.placeholder) {
                ADD_FAILURE() << where << testing::PrintToString(warnings);
                continue;
            }
            // ARGB32 keeps the alpha, which the check of unpainted pixels below needs.
            const QImage ours = load(image.bytes).convertToFormat(QImage::Format_ARGB32);
            const QImage theirs = QImage(numbered(dir.path(), "p", row.index, "png").string().c_str())
                                      .convertToFormat(QImage::Format_Grayscale8);
            if (ours.size() != theirs.size()) {
                ADD_FAILURE() << where << " has another size";
                continue;
            }
            int64_t wrong = 0;
            for (int y = 0; y < ours.height(); ++y) {
                for (int x = 0; x < ours.width(); ++x) {
                    const bool painted = ours.pixel(x, y) == 0xFF336699u;
                    // pdfimages writes a stencil mask inverted: the painted pixels are white.
                    const bool white = qGray(theirs.pixel(x, y)) == 255;
                    // A pixel is wrong if the two sides disagree on painting, or if an unpainted
                    // one is not fully transparent. An opaque black pixel where pdfimages has
                    // black would pass the first test, as neither side is painted, and is caught
                    // by the second.
                    wrong += painted != white || (!painted && qAlpha(ours.pixel(x, y)) != 0);
                }
            }
            EXPECT_EQ(wrong, 0) << where;
            ++checked;
        } else if (row.color == "index" || ((row.color == "gray" || row.color == "rgb") &&
                                            row.bpc == 8)) {
            if (image.placeholder) {
                ADD_FAILURE() << where << testing::PrintToString(warnings);
                continue;
            }
            const QImage theirs(numbered(dir.path(), "p", row.index, "png").string().c_str());
            EXPECT_EQ(differing_pixels(load(image.bytes), theirs), 0) << where;
            ++checked;
        }
    }
    return checked;
}

fs::path corpus_file(const std::string& name) {
    return fs::path(QEL_TEST_DATA_CACHE) / "texlive-latex-base-doc" / name;
}

// GTEST_SKIP returns only from this function, so callers write "return skip_or_fail(...)" to leave
// the test body too. On CI the failure is recorded first and outweighs the skip.
void skip_or_fail(const std::string& why) {
    if (on_ci()) ADD_FAILURE() << why;
    GTEST_SKIP() << why;
}

class ImageCorpus : public testing::TestWithParam<const char*> {};

TEST_P(ImageCorpus, ImagesAgreeWithPdfimages) {
    const fs::path pdf = corpus_file(GetParam());
    if (!fs::exists(pdf)) return skip_or_fail(pdf.string() + " is missing: scripts/fetch-test-data.sh");
    const int checked = check_against_pdfimages(pdf, GetParam());
    if (checked < 0) return skip_or_fail("pdfimages (poppler-utils) is not installed");
    // Guards against a pass in which every row was left out and nothing was compared.
    EXPECT_GT(checked, 0);
    std::printf("%s: %d images compared\n", GetParam(), checked);
}

// An encrypted copy opens with the empty password and gives the same bytes, image for image.
TEST_P(ImageCorpus, EncryptedCopiesGiveTheSameImages) {
    const fs::path pdf = corpus_file(GetParam());
    if (!fs::exists(pdf)) return skip_or_fail(pdf.string() + " is missing: scripts/fetch-test-data.sh");
    const std::vector<Listed> rows = list_images(pdf);
    if (rows.empty()) return skip_or_fail("pdfimages (poppler-utils) is not installed");
    TempDir dir;
    const std::vector<uint8_t> plain_bytes = read_file(pdf);
    // The reference for all three encryption methods, so it is opened once outside the loop.
    pdfimport::ImageDecoder plain(plain_bytes, {});
    struct Method {
        const char* label;
        // The closing -- ends qpdf's encryption options. A 256-bit key implies AES, while 128 bits
        // leave the choice between AES and RC4 to --use-aes.
        const char* args;
    };
    for (const Method& method : {Method{"AES-256", "256 --"}, Method{"AES-128", "128 --use-aes=y --"},
                                 Method{"RC4-128", "128 --use-aes=n --"}}) {
        const fs::path locked = dir.path() / "locked.pdf";
        // The arguments after --encrypt are the user password, empty here, and the owner password.
        // The weak-crypto switch lets newer qpdf releases write RC4.
        const std::string command = std::string("qpdf --allow-weak-crypto --encrypt '' owner ") + method.args + " " +
                                    quoted(pdf) + " " + quoted(locked) + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) return skip_or_fail("qpdf could not encrypt");
        const std::vector<uint8_t> locked_bytes = read_file(locked);
        pdfimport::ImageDecoder decoder(locked_bytes, {});
        // qpdf numbers the objects afresh: the images are matched in pdfimages' order.
        const std::vector<Listed> locked_rows = list_images(locked);
        // The loop indexes both lists with the same i, so unequal lengths must stop the test here.
        ASSERT_EQ(locked_rows.size(), rows.size()) << method.label;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Listed& row = rows[i];
            if (row.type == "smask" || row.object == 0) continue;
            std::vector<std::string> warnings;
            const auto want = plain.decode(placement(row.object), nullptr);
            const auto got = decoder.decode(placement(locked_rows[i].object), &warnings);
            // Both sides must be real images; two identical placeholders would satisfy the
            // comparisons of type and bytes below.
            EXPECT_FALSE(want.placeholder) << method.label << " object " << row.object;
            EXPECT_FALSE(got.placeholder) << method.label << " object " << locked_rows[i].object
                                          << testing::PrintToString(warnings);
            EXPECT_EQ(got.mime, want.mime) << method.label;
            EXPECT_EQ(got.bytes, want.bytes) << method.label << " object " << row.object;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ImageCorpus, testing::Values("paper.pdf", "slides.pdf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "paper.pdf" becomes "paper".
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// Generated images of the kinds the corpus lacks: 8-bit gray and RGB, 16-bit, CMYK-free
// indexed, a stencil mask.
TEST(ImageOracle, GeneratedImagesAgreeWithPdfimages) {
    PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /XObject << /G 10 0 R /R 11 0 R /I 12 0 R /M 13 0 R >> >> >>");
    pdf.stream(4, "",
               "q 100 0 0 100 0 0 cm /G Do Q q 100 0 0 100 100 0 cm /R Do Q "
               "q 100 0 0 100 200 0 cm /I Do Q q 100 0 0 100 300 0 cm /M Do Q");
    std::string gray, rgb, indexed, mask;
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            gray += char((x * 7 + y * 11) % 256);
            rgb += std::string{char(x * 6), char(y * 11), char((x ^ y) * 5)};
        }
    }
    // Width 38 at 4 bits is 19 bytes a row. Each byte packs two palette indexes, the left pixel in
    // the high half: i = 1 gives 5 and 3, the byte 0x53.
    for (int i = 0; i < 23 * 19; ++i) indexed += char(((i * 5) % 16) << 4 | ((i * 3) % 16));
    // Width 40 at 1 bit is 5 bytes a row, with no padding bits.
    for (int i = 0; i < 23 * 5; ++i) mask += char(i * 37);
    std::string palette;
    // Sixteen RGB entries, 48 bytes, match the highest index 15 in the /Indexed array of object
    // 12, which reads them from stream 20.
    for (int i = 0; i < 16; ++i) palette += std::string{char(i * 16), char(255 - i * 9), char(i * i)};
    const std::string image = "/Type /XObject /Subtype /Image /Height 23 ";
    pdf.stream(10, image + "/Width 37 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
               flate(gray));
    pdf.stream(11, image + "/Width 37 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
               flate(rgb));
    pdf.stream(20, "", palette);
    pdf.stream(12, image + "/Width 38 /ColorSpace [/Indexed /DeviceRGB 15 20 0 R] /BitsPerComponent 4",
               indexed);
    pdf.stream(13, image + "/Width 40 /ImageMask true", mask);
    TempDir dir;
    const fs::path file = dir.path() / "generated.pdf";
    {
        // The inner block closes the stream, so the whole file is on disk before pdfimages opens
        // it.
        std::ofstream out(file, std::ios::binary);
        out << pdf.build();
        keep_seed(pdftest::bytes(pdf.build()));
    }
    // The check makes its own TempDir on the same path and removes it on return, so the generated
    // file must not be needed after this call.
    const int checked = check_against_pdfimages(file, "generated");
    if (checked < 0) return skip_or_fail("pdfimages (poppler-utils) is not installed");
    // Gray, RGB, indexed and stencil each have to reach a comparison; one that fell through all
    // branches would lower the count.
    EXPECT_EQ(checked, 4);
}

}  // namespace
