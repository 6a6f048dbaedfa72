// JSON read back, by recursive descent.
#include "tools/tambril_check/batch/json_value.h"

#include <cstdlib>

#include "tools/tambril_check/report/report.h"

namespace {

// Lives as long as the program, so operator[] can hand out a reference to it for a missing name. A
// chain such as v["a"]["b"] then works even when "a" is absent: the lookup in this null value
// finds no names and returns it again.
const JsonValue NullValue;

// One pass over the text with a single cursor, at_, which never passes the end. Value calls itself
// for members and items. A false from Document, String, Hex4 or Value ends the whole parse: the
// cursor is not put back and the output may be half filled. The text is held by reference, so it
// must outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    bool Document(JsonValue& value) {
        if (!Value(value, 0)) return false;
        Space();
        // Anything but white space after the value makes the text invalid, so "1 2" is refused.
        return at_ == s_.size();
    }

private:
    // The outermost value has depth 0, so 65 arrays inside one another parse and a 66th is
    // refused. This bounds the recursion, and with it the stack, whatever the input.
    static constexpr int MaxDepth = 64;

    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) ++at_;
    }
    // Skips white space even when the character does not match. That is harmless between tokens,
    // but inside a string it would lose characters, so String reads those itself.
    bool Take(char c) {
        Space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Moves the cursor only on a match, so that Value can try one word after another from the same
    // place.
    bool Word(const char* word) {
        const std::string w = word;
        if (s_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    // Spreads the code point over one to four bytes, six bits in each byte after the first. For
    // example 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    static void PutUtf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bool Hex4(std::uint32_t& v) {
        // All four digits must be there before any is read, since the loop has no end check of its
        // own.
        if (at_ + 4 > s_.size()) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[at_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    bool String(std::string& out) {
        // Take passes over white space before the opening quote, which lets Value call this for a
        // member name straight after a brace or comma.
        if (!Take('"')) return false;
        out.clear();
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ == s_.size()) return false;
            const char e = s_[at_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t c1 = 0;
                if (!Hex4(c1)) return false;
                if (c1 >= 0xD800 && c1 < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
                    at_ += 2;
                    std::uint32_t c2 = 0;
                    if (!Hex4(c2) || c2 < 0xDC00 || c2 >= 0xE000) return false;
                    // Joins a surrogate pair, ten bits from each half. For D83D and DE00: 0x3D <<
                    // 10 is 0xF400, the low half adds 0x200, and with 0x10000 the sum is 0x1F600.
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                }
                PutUtf8(out, c1);
                break;
            }
            default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    // Expects a freshly made value: members and items are appended to what is there, and "null"
    // leaves the kind as it was.
    bool Value(JsonValue& v, int depth) {
        if (depth > MaxDepth) return false;
        Space();
        if (at_ == s_.size()) return false;
        const char c = s_[at_];
        if (c == '{') {
            ++at_;
            v.kind = JsonValue::Kind::Object;
            if (Take('}')) return true;
            do {
                // Name and value are added together so that both lists keep the same indexes. The
                // references to the new elements stay good during the recursion, which only grows
                // the child's own lists.
                v.names.emplace_back();
                v.values.emplace_back();
                if (!String(v.names.back()) || !Take(':') || !Value(v.values.back(), depth + 1)) return false;
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++at_;
            v.kind = JsonValue::Kind::Array;
            if (Take(']')) return true;
            do {
                v.items.emplace_back();
                if (!Value(v.items.back(), depth + 1)) return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return String(v.text);
        }
        if (Word("true") || Word("false")) {
            v.kind = JsonValue::Kind::Boolean;
            // The cursor is just past the word, so its last two letters tell which it was: "ue"
            // for true, "se" for false.
            v.boolean = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
            return true;
        }
        if (Word("null")) return true;
        // The number stays as text here; Integer and Number convert it when asked.
        const std::size_t start = at_;
        while (at_ < s_.size() && (std::string("+-.eE0123456789").find(s_[at_]) != std::string::npos)) ++at_;
        if (at_ == start) return false;
        v.kind = JsonValue::Kind::Number;
        v.text = s_.substr(start, at_ - start);
        return true;
    }

    const std::string& s_;
    std::size_t at_ = 0;
};

}  // namespace

// A linear search in which the first of two equal names wins. The reference points into this
// value, so it must not be used after the value is changed or destroyed.
const JsonValue& JsonValue::operator[](const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return values[i];
    }
    return NullValue;
}

std::int64_t JsonValue::Integer(std::int64_t otherwise) const {
    // The test is on the spelling, not the amount: "2.0" and "1e3" give `otherwise` although they
    // are whole numbers.
    if (kind != Kind::Number || text.find_first_of(".eE") != std::string::npos) return otherwise;
    // strtoll clamps a number too large for 64 bits to the nearest limit.
    return std::strtoll(text.c_str(), nullptr, 10);
}

double JsonValue::Number(double otherwise) const {
    return kind == Kind::Number ? std::strtod(text.c_str(), nullptr) : otherwise;
}

bool ParseJson(const std::string& text, JsonValue& value) {
    // Starts from an empty value, since the parser appends. After a false return, `value` may hold
    // the part read before the error.
    value = JsonValue{};
    return Parser(text).Document(value);
}

std::string JsonText(const JsonValue& v) {
    switch (v.kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Boolean: return v.boolean ? "true" : "false";
    case JsonValue::Kind::Number: return v.text;
    case JsonValue::Kind::String: return JsonString(v.text);
    case JsonValue::Kind::Array: {
        std::string text = "[";
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i) text += ',';
            text += JsonText(v.items[i]);
        }
        return text + "]";
    }
    case JsonValue::Kind::Object: break;
    }
    std::string text = "{";
    // Relies on names and values having the same length, as the parser leaves them.
    for (std::size_t i = 0; i < v.names.size(); ++i) {
        if (i) text += ',';
        text += JsonString(v.names[i]) + ":" + JsonText(v.values[i]);
    }
    return text + "}";
}
