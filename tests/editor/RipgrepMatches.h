/*
 * Turns the line-by-line JSON output of `rg --json` into a flat list of tuples, one per submatch,
 * that can be compared directly with another list. parse_rg_json hands each line to a fresh
 * JsonReader, which walks the text once by recursive descent and builds a tree of JsonValue nodes
 * that is then searched by field name. The reader's methods share one position: each starts at
 * pos_ and, on success, leaves it just past what it consumed. Failure travels up as an empty
 * optional, so one unreadable record discards the matches gathered before it.
 */
#pragma once

// Matches as `rg --json` reports them, read with a small JSON reader that knows only what
// ripgrep's records use, to compare find in files with on a real tree.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace editor::test {

// kind tells which member holds the value; the others keep their defaults. A Bool records only its
// kind, so true and false look alike afterwards, which is enough here because no boolean is
// consulted.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;

    // Null for an absent key and also for a value that is not an object, since its fields are
    // empty. The pointer refers into this node, so the tree has to stay alive while it is used.
    const JsonValue* get(const std::string& key) const {
        const auto it = fields.find(key);
        return it == fields.end() ? nullptr : &it->second;
    }
};

class JsonReader {
  public:
    // Keeps a view, not a copy: the text must outlive the reader. The values it returns own their
    // strings.
    explicit JsonReader(std::string_view s) : s_(s) {}

    // The text must hold exactly one value. Whitespace may follow it, but anything else left over
    // gives nothing, so `{} x` is rejected.
    std::optional<JsonValue> read() {
        auto v = value();
        skip();
        if (!v || pos_ != s_.size()) return std::nullopt;
        return v;
    }

  private:
    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' ||
                                    s_[pos_] == '\n'))
            ++pos_;
    }

    // The range picks one to four bytes: the first carries the length mark and the top bits, each
    // later one six more bits. 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    static void put_utf8(uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Expects the opening quote at pos_, so callers skip whitespace first. Returns the decoded
    // text; input that ends before the closing quote gives nothing.
    std::optional<std::string> string() {
        if (pos_ >= s_.size() || s_[pos_] != '"') return std::nullopt;
        ++pos_;
        std::string out;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            char c = s_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return std::nullopt;
            c = s_[pos_++];
            switch (c) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    // Reads four hex digits and steps over them. It is a lambda because a
                    // surrogate pair needs it twice.
                    auto hex = [&]() -> std::optional<uint32_t> {
                        if (pos_ + 4 > s_.size()) return std::nullopt;
                        const uint32_t v = static_cast<uint32_t>(
                            std::stoul(std::string(s_.substr(pos_, 4)), nullptr, 16));
                        pos_ += 4;
                        return v;
                    };
                    auto cp = hex();
                    if (!cp) return std::nullopt;
                    if (*cp >= 0xD800 && *cp < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
                        pos_ += 2;
                        const auto low = hex();
                        if (!low) return std::nullopt;
                        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    put_utf8(*cp, out);
                    break;
                }
                // An escaped quote, backslash or slash stands for itself.
                default: out += c;
            }
        }
        if (pos_ >= s_.size()) return std::nullopt;
        ++pos_;
        return out;
    }

    // The first character after whitespace selects the branch; objects and arrays call back into
    // this method for what they contain.
    std::optional<JsonValue> value() {
        skip();
        if (pos_ >= s_.size()) return std::nullopt;
        JsonValue v;
        const char c = s_[pos_];
        if (c == '"') {
            auto text = string();
            if (!text) return std::nullopt;
            v.kind = JsonValue::String;
            v.text = std::move(*text);
        } else if (c == '{') {
            ++pos_;
            v.kind = JsonValue::Object;
            skip();
            // The empty object is settled before the loop, because the loop insists on a key.
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return v;
            }
            for (;;) {
                skip();
                auto key = string();
                skip();
                // The order matters: the bounds are tested before the character is read, and the
                // increment in the last test steps over the colon.
                if (!key || pos_ >= s_.size() || s_[pos_++] != ':') return std::nullopt;
                auto item = value();
                if (!item) return std::nullopt;
                // A repeated key keeps the later value.
                v.fields[*key] = std::move(*item);
                skip();
                if (pos_ >= s_.size()) return std::nullopt;
                if (s_[pos_] == ',') { ++pos_; continue; }
                if (s_[pos_++] == '}') break;
                return std::nullopt;
            }
        } else if (c == '[') {
            ++pos_;
            v.kind = JsonValue::Array;
            skip();
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return v;
            }
            for (;;) {
                auto item = value();
                if (!item) return std::nullopt;
                v.items.push_back(std::move(*item));
                skip();
                if (pos_ >= s_.size()) return std::nullopt;
                if (s_[pos_] == ',') { ++pos_; continue; }
                if (s_[pos_++] == ']') break;
                return std::nullopt;
            }
        } else if (s_.substr(pos_, 4) == "true" || s_.substr(pos_, 4) == "null") {
            // Both words have four letters, so only the kind differs between them.
            v.kind = s_[pos_] == 't' ? JsonValue::Bool : JsonValue::Null;
            pos_ += 4;
        } else if (s_.substr(pos_, 5) == "false") {
            v.kind = JsonValue::Bool;
            pos_ += 5;
        } else {
            // Takes the longest run of characters that can occur in a number and leaves the
            // conversion to stod. An empty run means that no value starts here.
            const size_t begin = pos_;
            while (pos_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[pos_]) !=
                                           std::string_view::npos)
                ++pos_;
            if (begin == pos_) return std::nullopt;
            v.kind = JsonValue::Number;
            v.number = std::stod(std::string(s_.substr(begin, pos_ - begin)));
        }
        return v;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

// One match as both sides report it: path, 0-based line, byte column in the line, length, and
// the line's text without its break.
using RgMatch = std::tuple<std::string, uint64_t, uint64_t, uint64_t, std::string>;

// Nothing when a record cannot be read.
inline std::optional<std::vector<RgMatch>> parse_rg_json(const std::string& out) {
    std::vector<RgMatch> matches;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        auto record = JsonReader(line).read();
        if (!record) return std::nullopt;
        const JsonValue* type = record->get("type");
        // The begin, end and summary records that ripgrep also writes carry no matches.
        if (type == nullptr || type->text != "match") continue;
        const JsonValue* data = record->get("data");
        if (data == nullptr) return std::nullopt;
        const JsonValue* path = data->get("path");
        const JsonValue* number = data->get("line_number");
        const JsonValue* text = data->get("lines");
        const JsonValue* subs = data->get("submatches");
        // ripgrep puts a path or line that is not valid UTF-8 under `bytes` in place of `text`, so
        // such a record ends the parse here.
        if (!path || !path->get("text") || !number || !text || !text->get("text") || !subs)
            return std::nullopt;
        // Offsets count from the start of the line, so cutting the break off the end leaves them
        // valid.
        std::string body = text->get("text")->text;
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
        for (const JsonValue& sub : subs->items) {
            const JsonValue* start = sub.get("start");
            const JsonValue* end = sub.get("end");
            if (!start || !end) return std::nullopt;
            matches.emplace_back(path->get("text")->text,
                                 static_cast<uint64_t>(number->number) - 1,
                                 static_cast<uint64_t>(start->number),
                                 static_cast<uint64_t>(end->number - start->number), body);
        }
    }
    return matches;
}

}  // namespace editor::test
