// Content walking over every page of the Debian PDFs: the page walk through the graphics
// interpreter (decoding excluded by timing it apart) and the bare content reader, against a loop
// of qpdf's QPDFTokenizer over the same decoded bytes (goal: at least half its token rate).
// QEL_TEST_DATA_CACHE names the corpus folder (scripts/fetch-test-data.sh).

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../bench/BenchSupport.h"
#include "PdfCorpus.h"
#include "extract/ContentReader.h"
#include "extract/GraphicContentInterpreter.h"
#include "extract/PDFParser.h"

namespace {

using namespace pdfimport;

// The decoded pages feed the tokenizer and the content reader, so neither of those timings
// includes decoding; the parser serves the decoding and walking loops.
struct Document {
    std::string data;
    std::unique_ptr<PDFParser> parser;
    std::vector<std::string> pages;  // decoded contents
};

// Does as little as it can per callback, so the time measured is the interpreter's. A batch of
// text counts once per element, a path or an image once, and resources not at all.
struct Counter : IGraphicContentInterpreterHandler {
    uint64_t facts = 0;
    bool on_text_elements(std::vector<TextElement>& elements) override {
        facts += elements.size();
        return true;
    }
    bool on_path(PaintedPath&) override {
        ++facts;
        return true;
    }
    bool on_image(ImageDraw&) override {
        ++facts;
        return true;
    }
    bool on_resources_read(const ResourceFrame&, IInterpreterContext&) override { return true; }
};

// The reader takes chunked bytes while the pages are kept as strings. read_operators calls this
// inside the timed part, so the conversion counts toward the reader's time.
ChunkedBytes chunks(const std::string& text) {
    ChunkedBytes bytes;
    bytes.append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return bytes;
}

uint64_t tokenize(const std::string& text) {
    // This Buffer only points at the caller's text, so the text must outlive the source. The cast
    // is there because the constructor takes a non-const pointer.
    auto* buffer =
        new Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), text.size());
    // The last argument hands the Buffer object itself to the source, which deletes it.
    auto source = std::make_shared<BufferInputSource>("bench", buffer, true);
    QPDFTokenizer tokenizer;
    // Makes the end of the input come back as a tt_eof token, which the loop below stops at.
    tokenizer.allowEOF();
    uint64_t tokens = 0;
    for (;;) {
        // Passing true lets a bad token be returned instead of thrown as an exception; the loop
        // then stops, and the rest of that page is not counted.
        const QPDFTokenizer::Token token = tokenizer.readToken(source, "", true, 0);
        if (token.getType() == QPDFTokenizer::tt_eof || token.getType() == QPDFTokenizer::tt_bad) {
            break;
        }
        ++tokens;
    }
    return tokens;
}

// Counts operators only; steps that deliver operands just pass. Reaching the reader's limit ends
// the page like its end does, keeping the count so far.
uint64_t read_operators(const std::string& text) {
    ContentReader reader(chunks(text));
    uint64_t ops = 0;
    for (;;) {
        const ContentReader::Step step = reader.next();
        if (step == ContentReader::Step::end || step == ContentReader::Step::too_many) break;
        if (step == ContentReader::Step::op) {
            ++ops;
            // The operator is checked before the operands are cleared, and the image data is
            // skipped last.
            const bool image = reader.op() == "ID";
            reader.clear_operands();
            // Raw image bytes follow ID, and reading them as content would yield false operators.
            if (image) reader.skip_inline_image_data();
        }
    }
    return ops;
}

// A page whose content is one TJ of ten million strings: the walk ends at the pending-object
// limit; reported with the peak resident size it reached.
void operand_bomb() {
    // Ten million strings of 3 bytes plus the 11 bytes around them make 30,000,011 bytes.
    std::string content = "BT [";
    for (int i = 0; i < 10000000; ++i) content += "(a)";
    content += "] TJ ET";
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    // The text now also lives in the last object. Clearing alone would keep the memory allocated,
    // so the shrink asks for its release before the PDF is put together.
    content.clear();
    content.shrink_to_fit();
    for (size_t i = 0; i < 4; ++i) {
        // The cross-reference table must point at the first byte of the object's number, so the
        // offset is noted before the object is appended. The first is 9, the length of the header
        // line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, so the space before the newline is
        // needed: 10 digits, a space, 5 digits, a space, the n, a space and the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    PDFParser parser;
    PDFParser::ParsingOptions options;
    // This is 256 MiB, far above the 30 million bytes of the stream, so the cap leaves the content
    // whole.
    options.stream_cap = 268435456;
    parser.StartPDFParsing(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size(), options);
    // The peak never falls, and it already includes building the PDF. The walk shows up only as
    // far as it rises above this figure.
    const uint64_t before = bench::peak_rss_kib();
    bool result = true;
    const double seconds = bench::seconds_of([&] {
        GraphicContentInterpreter interpreter;
        Counter counter;
        result = interpreter.interpret_page(parser, parser.ParsePage(0), &counter);
    });
    std::printf(
        "operand bomb (%.1f MiB file, 10,000,000 strings in one TJ): walk %s after %.3f s, "
        "peak RSS %.0f MiB (%.0f MiB before the walk)\n",
        static_cast<double>(pdf.size()) / 1048576.0, result ? "ran to its end" : "ended", seconds,
        static_cast<double>(bench::peak_rss_kib()) / 1024.0, static_cast<double>(before) / 1024.0);
}

// Needs at least one sample, as an empty vector would be read out of range. With the three runs
// used here it returns the middle one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    // Runs before the corpus is loaded, because the memory used by those files would otherwise
    // raise the peak it reports.
    operand_bomb();
    const std::filesystem::path cache = pdfcorpus::cache_from_environment();
    std::vector<Document> documents;
    uint64_t bytes = 0;
    size_t page_count = 0;
    for (const char* name : pdfcorpus::kWalkedFiles) {
        std::ifstream in(cache / name, std::ios::binary);
        if (!in) {
            std::printf("skipped %s: not fetched (scripts/fetch-test-data.sh)\n", name);
            continue;
        }
        Document doc;
        doc.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        doc.parser = std::make_unique<PDFParser>();
        PDFParser::ParsingOptions options;
        options.stream_cap = 268435456;
        // A file the parser rejects is left out of every total and every loop.
        if (doc.parser->StartPDFParsing(reinterpret_cast<const uint8_t*>(doc.data.data()),
                                        doc.data.size(), options) != 0) {
            continue;
        }
        for (int i = 0; i < doc.parser->GetPagesCount(); ++i) {
            ChunkedBytes decoded;
            // Decoded once ahead of the timed runs, which also gives the byte total for the
            // report.
            doc.parser->ReadDecodedBytes(doc.parser->ParsePage(i).getKey("/Contents"), 0, decoded);
            const std::vector<uint8_t> v = decoded.to_vector();
            doc.pages.emplace_back(v.begin(), v.end());
            bytes += v.size();
        }
        page_count += doc.pages.size();
        // The parser sits behind a pointer, so its address stays the same when the document moves
        // or the vector grows.
        documents.push_back(std::move(doc));
    }
    if (documents.empty()) {
        std::printf("no corpus: run scripts/fetch-test-data.sh\n");
        return 0;
    }

    uint64_t tokens = 0, ops = 0, facts = 0;
    std::vector<double> t_tokenizer, t_reader, t_walk, t_decode;
    for (int run = 0; run < 3; ++run) {
        // The counts restart with each run, so the report shows those of one run, while the times
        // of all three are kept.
        tokens = 0;
        t_tokenizer.push_back(bench::seconds_of([&] {
            for (const Document& doc : documents) {
                for (const std::string& page : doc.pages) tokens += tokenize(page);
            }
        }));
        ops = 0;
        t_reader.push_back(bench::seconds_of([&] {
            for (const Document& doc : documents) {
                for (const std::string& page : doc.pages) ops += read_operators(page);
            }
        }));
        // Repeats the page parsing and decoding that the walk also has to do, so that this time
        // can be subtracted from the walk's.
        t_decode.push_back(bench::seconds_of([&] {
            for (Document& doc : documents) {
                for (int i = 0; i < doc.parser->GetPagesCount(); ++i) {
                    ChunkedBytes decoded;
                    doc.parser->ReadDecodedBytes(doc.parser->ParsePage(i).getKey("/Contents"), 0,
                                                 decoded);
                }
            }
        }));
        facts = 0;
        t_walk.push_back(bench::seconds_of([&] {
            // One interpreter and one counter serve all documents of a run, and setting them up is
            // part of the measured time.
            GraphicContentInterpreter interpreter;
            Counter counter;
            for (Document& doc : documents) {
                for (int i = 0; i < doc.parser->GetPagesCount(); ++i) {
                    interpreter.interpret_page(*doc.parser, doc.parser->ParsePage(i), &counter);
                }
                doc.parser->drain_warnings();
            }
            facts = counter.facts;
        }));
    }
    const double tokenizer = median(t_tokenizer);
    const double reader = median(t_reader);
    // This is the difference of two medians, not the median of the differences: a walk of 1.5 s
    // with 0.4 s of decoding is reported as 1.1 s.
    const double walk = median(t_walk) - median(t_decode);
    std::printf(
        "%zu files, %zu pages, %.1f MiB decoded content, %llu tokens, %llu operators, "
        "%llu facts (median of 3 runs)\n",
        documents.size(), page_count, static_cast<double>(bytes) / 1048576.0,
        static_cast<unsigned long long>(tokens), static_cast<unsigned long long>(ops),
        static_cast<unsigned long long>(facts));
    // All three report lines divide the tokenizer's token count and the reader's operator count by
    // their own time, so their rates compare directly.
    std::printf("QPDFTokenizer loop      %7.3f s  %6.2f M tokens/s  %6.2f M operators/s\n",
                tokenizer, tokens / tokenizer / 1e6, ops / tokenizer / 1e6);
    // As the counts are the same for both, the ratio of the rates is the tokenizer's time over the
    // reader's: 2 s against 4 s gives 0.5, which just meets the goal.
    std::printf(
        "content reader          %7.3f s  %6.2f M tokens/s  %6.2f M operators/s  "
        "ratio %.2f of the tokenizer (goal >= 0.5)\n",
        reader, tokens / reader / 1e6, ops / reader / 1e6, tokenizer / reader);
    std::printf(
        "page walk, graphics     %7.3f s  %6.2f M tokens/s  %6.2f M operators/s  "
        "ratio %.2f of the tokenizer (goal >= 0.5; decoding %.3f s excluded)\n",
        walk, tokens / walk / 1e6, ops / walk / 1e6, tokenizer / walk, median(t_decode));
    return 0;
}
