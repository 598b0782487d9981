#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChunkedBytes.h"
#include "DecodeContext.h"
#include "IByteReader.h"
#include "IReadInterrupt.h"
#include "ObjectScan.h"

namespace pdfimport {

// The hardened parser over qpdf: every decoded stream is capped and can be interrupted, a broken
// cross-reference table is rebuilt from a scan of the file, and the page tree is walked without
// recursion. One parser serves one thread.
class PDFParser {
  public:
    struct ParsingOptions {
        std::string password;
        uint64_t stream_cap = 0;  // 0: no cap
        IReadInterrupt* read_interrupt = nullptr;
        // False: the page list is not read (no pages), for callers that walk the tree themselves.
        bool read_page_list = true;
    };

    enum class Encryption { none, locked, unsupported };

    static constexpr int kMaxPageLeaves = 5001;
    static constexpr int kMaxParentLevels = 100;
    // qpdf keeps every object it has parsed, and resolving one object of an object stream parses
    // all of them: after this many pages the document is opened afresh (ours).
    static constexpr int kForgetEveryPages = 128;
    // An input whose opening took longer (a huge cross-reference stream) is not opened again,
    // nor one whose openings afresh have taken this much in all (ours).
    static constexpr int64_t kMaxReopenNs = 1'000'000'000;
    static constexpr int64_t kMaxReopeningNs = 5'000'000'000;

    PDFParser();
    ~PDFParser();
    PDFParser(const PDFParser&) = delete;
    PDFParser& operator=(const PDFParser&) = delete;

    // The input must stay alive as long as the parser. 0 on success. An encrypted document that
    // cannot be opened gives 0 with no pages and encryption() telling why.
    int StartPDFParsing(const uint8_t* data, uint64_t size, const ParsingOptions& options);

    // The decoded data of a stream, capped; null when the stream cannot be decoded.
    std::unique_ptr<IByteReader> CreateInputStreamReader(QPDFObjectHandle stream);
    // Whether CreateInputStreamReader would decode the stream, told from its filters alone:
    // nothing is decoded.
    bool CanDecodeStream(QPDFObjectHandle stream);
    // The decrypted, undecoded bytes of a stream, for plain copying; not capped.
    std::unique_ptr<IByteReader> CreateRawStreamReader(QPDFObjectHandle stream);
    // The decoded data of the streams of a contents array as one capped stream, a line feed
    // between two streams so that operators of adjacent streams never merge.
    std::unique_ptr<IByteReader> StartReadingObjectsFromStreams(QPDFObjectHandle streams);
    // The decoded data of a stream, or of a contents array joined as above, held for a reader
    // that needs all of it at once; `limit` (0: none) lowers the cap for this call, and data cut
    // by it counts as a truncated stream. False when a single stream cannot be decoded.
    bool ReadDecodedBytes(QPDFObjectHandle contents, uint64_t limit, ChunkedBytes& out);
    // At most the first `limit` decoded bytes of a stream, for a reader that needs only its head:
    // stopping there is no truncation. False when the stream cannot be decoded.
    bool ReadStreamHead(QPDFObjectHandle stream, uint64_t limit, ChunkedBytes& out);

    int RebuildFileDirectoryFromScan();
    bool ScanFileForObjects();

    Encryption encryption() const { return encryption_; }
    int GetPagesCount() const { return static_cast<int>(page_ids_.size()); }
    // The page dictionary for a 0-based index, or a null handle.
    QPDFObjectHandle ParsePage(int index) const;
    // The object number of a page (0 when it is a direct object).
    int32_t GetPageObjectNumber(int index) const;
    // An entry of a page dictionary or of its /Parent chain (up to 100 levels); null when none.
    QPDFObjectHandle QueryInheritedDictionaryEntry(QPDFObjectHandle dictionary,
                                                   const std::string& key) const;
    QPDFObjectHandle GetTrailer() const;
    // The qpdf document, for a reader that finds objects itself; null before a start.
    QPDF* qpdf() const { return qpdf_.get(); }
    // The object of a number at whatever generation the file gives it; null when absent.
    QPDFObjectHandle ParseNewObject(int32_t object_number);

    int32_t truncated_streams() const { return truncated_; }
    int32_t interrupted_streams() const { return interrupted_; }
    const DecodeContext& decode_context() const { return context_; }
    bool rebuilt() const { return rebuilt_; }
    // qpdf keeps every warning it raises; the page loop drops them after each page.
    void drain_warnings();
    // Drops every object parsed so far by opening the same input afresh, so that a long document
    // does not hold all its objects at once. Handles taken before stop working (qpdf throws on
    // their use): call it only where none is kept. Nothing happens when a page is a direct object
    // or the document is locked. True when the document was opened afresh.
    bool ForgetResolvedObjects();
    int32_t forget_count() const { return forgets_; }
    // Hands every parsed object to a thread of the process to be freed, leaving the parser as
    // before StartPDFParsing: freeing a long document's objects takes a good part of a second,
    // which a caller that stopped the read would otherwise wait for. The input is not touched
    // by the freeing.
    void FreeInBackground();
    // Returns once everything handed over so far is freed (tests).
    static void WaitForBackgroundFrees();

  private:
    enum class Open { ok, damaged };
    Open open_source(std::shared_ptr<InputSource> source);
    // A fresh QPDF over the input that opened; null when it does not open.
    std::unique_ptr<QPDF> reopen();
    void read_page_list();
    void reset();

    std::unique_ptr<QPDF> qpdf_;
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    int64_t header_offset_ = 0;
    std::string password_;
    DecodeContext context_;
    int32_t truncated_ = 0;
    int32_t interrupted_ = 0;
    Encryption encryption_ = Encryption::none;
    bool rebuilt_ = false;
    bool scanned_ = false;
    ObjectScan scan_;
    std::shared_ptr<InputSource> source_;
    // Pages by object; a direct page keeps its handle and makes the document unforgettable.
    std::vector<QPDFObjGen> page_ids_;
    std::vector<QPDFObjectHandle> direct_pages_;
    bool forgettable_ = true;
    int32_t forgets_ = 0;
    int64_t open_ns_ = 0;    // how long the last opening took
    int64_t reopen_ns_ = 0;  // all openings afresh
    std::map<int32_t, QPDFObjGen> numbers_;
    bool numbers_loaded_ = false;
};

}  // namespace pdfimport
