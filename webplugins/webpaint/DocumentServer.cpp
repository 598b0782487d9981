/*
 * Turns a request path into an answer: the document held in memory when the path decodes to its
 * name, else a file found under the request's base folder. serve_document_request compares the
 * leniently decoded name first and then runs the strict resolve_under_root, which yields a
 * canonical path. Opening that file is a separate step, open_under_root, which makes the kernel
 * check the path again because the tree can change in between. The remaining functions build
 * header text and the policy element for an HTML document. The functions share no state.
 */
#include "DocumentServer.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QMimeDatabase>
#include <QStringDecoder>

#include <cerrno>
#include <string>

namespace webpaint {

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Cutting twice ends at whichever mark comes first: "a#b?c" becomes "a#b" and then "a". It has to
// run before decoding, so that an escaped "%3F" stays part of the name.
QByteArray cut_query_and_fragment(const QByteArray& path) {
    QByteArray cut = path;
    const qsizetype query = cut.indexOf('?');
    if (query >= 0) cut.truncate(query);
    const qsizetype fragment = cut.indexOf('#');
    if (fragment >= 0) cut.truncate(fragment);
    return cut;
}

// The decoded text is dropped; decoding serves just to set the error flag. Stateless makes a
// sequence cut off at the end count as an error instead of waiting for more bytes.
bool is_valid_utf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

// The default member values already form the 404 answer.
DocumentResponse not_found() { return {}; }

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

// Component by component, never following a link: for kernels without openat2.
int open_walk(int root_fd, const fs::path& relative) {
    // The loop closes each directory it leaves, so it starts on a duplicate and the caller's
    // descriptor stays open.
    int dir = ::fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
    const auto last = std::prev(relative.end());
    for (auto it = relative.begin(); it != relative.end() && dir >= 0; ++it) {
        const std::string name = it->native();
        if (name.empty() || name == "." || name == "..") {
            close_fd(dir);
            return -1;
        }
        // The last component is opened for reading, those before it merely as directories to step
        // through. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
        const int flags = it == last ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC
                                     : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int next = ::openat(dir, name.c_str(), flags);
        close_fd(dir);
        dir = next;
    }
    return dir;
}

}  // namespace

std::optional<QByteArray> percent_decode(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '%') {
            out.append(c);
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the "%" is at 1 and 1 + 2 reaches the
        // size 3, so decoding fails.
        if (i + 2 >= bytes.size()) return std::nullopt;
        const int high = hex_value(bytes[i + 1]);
        const int low = hex_value(bytes[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.append(char(high * 16 + low));
        // The two digits are skipped and output is not scanned again, so "%2541" gives "%41" and
        // not "A".
        i += 2;
    }
    return out;
}

QByteArray percent_decode_lenient(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '%' && i + 2 < bytes.size()) {
            const int high = hex_value(bytes[i + 1]);
            const int low = hex_value(bytes[i + 2]);
            if (high >= 0 && low >= 0) {
                out.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        // A "%" that starts no valid escape is copied alone and the scan goes on at the next byte,
        // so "%%41" gives "%A".
        out.append(c);
    }
    return out;
}

// What follows the first dot and the spaces before it do not count: "NUL .txt" is cut to "NUL "
// and then "NUL", and matches. "com1.txt" matches too, while "com10" leaves "10" and does not.
bool is_reserved_device_name(const QByteArray& segment) {
    QByteArray stem = segment;
    const qsizetype dot = stem.indexOf('.');
    if (dot >= 0) stem.truncate(dot);
    while (stem.endsWith(' ')) stem.chop(1);
    stem = stem.toLower();
    for (const char* name : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (stem == name) return true;
    if (!stem.startsWith("com") && !stem.startsWith("lpt")) return false;
    const QByteArray rest = stem.mid(3);
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return true;
    return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

// Compares whole components, so "/a/bc" is not under "/a/b" as a text prefix would suggest. Equal
// paths count as under. Nothing is normalised here, so both paths must already be canonical.
bool is_under_root(const fs::path& root, const fs::path& candidate) {
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (c == candidate.end() || *r != *c) return false;
    }
    return true;
}

std::optional<fs::path> resolve_under_root(const QString& root, const QByteArray& path) {
    // An empty root would leave the joined path relative, to be looked up from the working
    // directory.
    if (root.isEmpty()) return std::nullopt;
    const std::optional<QByteArray> decoded = percent_decode(cut_query_and_fragment(path));
    // The checks look at decoded bytes, so an escaped separator counts like a plain one. A leading
    // slash is refused because joining an absolute path would discard the root.
    if (!decoded || decoded->isEmpty() || decoded->startsWith('/') || decoded->contains('\0') ||
        decoded->contains('\\') || decoded->contains(':'))
        return std::nullopt;
    for (const QByteArray& segment : decoded->split('/')) {
        // The final-dot test covers "." and ".." as well as "name."; the empty test covers "a//b"
        // and a trailing slash.
        if (segment.isEmpty() || segment.endsWith('.') || segment.endsWith(' ') ||
            is_reserved_device_name(segment))
            return std::nullopt;
    }
    if (!is_valid_utf8(*decoded)) return std::nullopt;
    std::error_code error;
    const fs::path canonical_root =
        fs::weakly_canonical(fs::path(QFile::encodeName(root).toStdString()), error);
    if (error) return std::nullopt;
    // Links in the existing part are resolved here, so a link that leads out of the root gives a
    // candidate that fails is_under_root.
    const fs::path candidate =
        fs::weakly_canonical(canonical_root / fs::path(decoded->toStdString()), error);
    if (error || !is_under_root(canonical_root, candidate)) return std::nullopt;
    if (!fs::is_regular_file(fs::status(candidate, error)) || error) return std::nullopt;
    return candidate;
}

DocumentResponse serve_document_request(const PreviewRequest& request, const QByteArray& method,
                                        const QByteArray& path) {
    DocumentResponse response;
    if (method != "GET") {
        response.status = 405;
        response.reason = "Method Not Allowed";
        return response;
    }
    try {
        const QByteArray name = percent_decode_lenient(cut_query_and_fragment(path));
        if (QString::fromUtf8(name) == request.file_name) {
            response.status = 200;
            response.reason = "OK";
            response.content_type = "text/html; charset=utf-8";
            response.body = request.content;
            return response;
        }
        // The raw path goes in, not `name`: resolve_under_root decodes for itself, and a second
        // pass would turn "%2541" into "A".
        const std::optional<fs::path> file = resolve_under_root(request.base_dir, path);
        if (!file) return not_found();
        response.content_type = mime_type_of(*file);
        response.status = 200;
        response.reason = "OK";
        response.file_path = *file;
        return response;
    } catch (...) {
        // An exception, such as a failed allocation, becomes a 404 instead of travelling into the
        // caller.
        return not_found();
    }
}

QByteArray mime_type_of(const fs::path& file) {
    const QString name = QFile::decodeName(QByteArray::fromStdString(file.filename()));
    return QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toUtf8();
}

HeaderList response_headers(const PreviewRequest& request, const DocumentResponse& response) {
    HeaderList headers;
    using Header = QPair<QByteArray, QByteArray>;
    if (!response.content_type.isEmpty())
        headers.append(Header("Content-Type", response.content_type));
    headers.append(Header("Content-Security-Policy",
                          request.csp.isEmpty() ? QByteArray(kDefaultPolicy) : request.csp));
    headers.append(Header("X-Content-Type-Options", "nosniff"));
    headers.append(Header("Cache-Control", "no-store"));
    return headers;
}

QByteArray header_text(const HeaderList& headers) {
    QByteArray text;
    for (const auto& [name, value] : headers) {
        if (!text.isEmpty()) text += "\r\n";
        text += name + ": " + value;
    }
    return text;
}

int open_under_root(const fs::path& root, const fs::path& file) {
    // For root "/a/b" and file "/a/c" this is "../c", which the next line refuses.
    const fs::path relative = file.lexically_relative(root);
    if (relative.empty() || *relative.begin() == ".." || relative.is_absolute()) return -1;
    const int root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return -1;
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = int(::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how));
    // Only a kernel without the call leads to the walk; other errors, such as one for a link, are
    // final. errno has to be read before close can change it.
    if (fd < 0 && errno == ENOSYS) fd = open_walk(root_fd, relative);
    ::close(root_fd);
    if (fd < 0) return -1;
    struct stat st {};
    // Tests the opened descriptor rather than the path, so the file checked is the file that will
    // be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Leading white space is skipped just to look for a doctype. "<!DOCTYPE html>" has its ">" at 14,
// so the element goes at 15; in front of the doctype it would put the page in quirks mode. With no
// doctype, or one that is not closed, the position stays at the start or after the byte-order
// mark.
qsizetype policy_meta_position(const QByteArray& html) {
    qsizetype at = html.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype p = at;
    while (p < html.size() && (html[p] == ' ' || html[p] == '\t' || html[p] == '\n' ||
                               html[p] == '\r' || html[p] == '\f'))
        ++p;
    if (html.mid(p, 9).toLower() == "<!doctype") {
        const qsizetype end = html.indexOf('>', p);
        if (end >= 0) at = end + 1;
    }
    return at;
}

QByteArray policy_meta(const QByteArray& policy) {
    QByteArray value = policy;
    // "&" must be replaced first, or the "&quot;" made from a quote would turn into "&amp;quot;".
    value.replace('&', "&amp;").replace('"', "&quot;").replace('<', "&lt;").replace('>', "&gt;");
    return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + value + "\">";
}

QByteArray insert_policy_meta(const QByteArray& html, const QByteArray& policy) {
    QByteArray out = html;
    return out.insert(policy_meta_position(html), policy_meta(policy));
}

}  // namespace webpaint
