#pragma once

// A small reader of the tool's JSON lines for the tests: one JSON text into
// a tree of values, so that a test compares members and their types rather
// than fragments of text.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct json_value {
    enum kind_t { null, boolean, number, string, array, object } kind = null;
    bool truth = false;
    double number_value = 0;
    std::string text;  // a string's, as UTF-8 (a lone surrogate as its three bytes)
    std::vector<json_value> items;
    std::vector<std::pair<std::string, json_value>> members;  // in their order

    const json_value* member(const std::string& name) const
    {
        for (const auto& [key, value] : members)
            if (key == name)
                return &value;
        return nullptr;
    }
};

inline const char* json_kind_name(json_value::kind_t kind)
{
    switch (kind) {
    case json_value::null:
        return "null";
    case json_value::boolean:
        return "boolean";
    case json_value::number:
        return "number";
    case json_value::string:
        return "string";
    case json_value::array:
        return "array";
    case json_value::object:
        return "object";
    }
    return "?";
}

namespace json_detail {

struct reader {
    const std::string& text;
    std::size_t at = 0;

    void blanks()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }
    bool take(char c)
    {
        blanks();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool word(const char* spelled)
    {
        std::string expected(spelled);
        if (text.compare(at, expected.size(), expected) != 0)
            return false;
        at += expected.size();
        return true;
    }
    static void add_utf8(std::string& out, unsigned long code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool hex4(unsigned long& code)
    {
        if (at + 4 > text.size())
            return false;
        std::string digits = text.substr(at, 4);
        char* end = nullptr;
        code = std::strtoul(digits.c_str(), &end, 16);
        at += 4;
        return end == digits.c_str() + 4;
    }
    bool string_value(std::string& out)
    {
        if (!take('"'))
            return false;
        while (at < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[at++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at >= text.size())
                return false;
            char escape = text[at++];
            const std::string plain = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
            if (plain.find(escape) != std::string::npos) {
                out += meant[plain.find(escape)];
                continue;
            }
            unsigned long code = 0;
            if (escape != 'u' || !hex4(code))
                return false;
            if (code >= 0xD800 && code <= 0xDBFF && text.compare(at, 2, "\\u") == 0) {
                std::size_t back = at;
                unsigned long low = 0;
                at += 2;
                if (hex4(low) && low >= 0xDC00 && low <= 0xDFFF)
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                else
                    at = back;
            }
            add_utf8(out, code);
        }
        return false;
    }
    bool value(json_value& out)
    {
        blanks();
        if (at >= text.size())
            return false;
        char c = text[at];
        if (c == '{') {
            out.kind = json_value::object;
            ++at;
            if (take('}'))
                return true;
            do {
                std::string key;
                json_value member;
                if (!string_value(key) || !take(':') || !value(member))
                    return false;
                out.members.emplace_back(std::move(key), std::move(member));
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            out.kind = json_value::array;
            ++at;
            if (take(']'))
                return true;
            do {
                json_value item;
                if (!value(item))
                    return false;
                out.items.push_back(std::move(item));
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            out.kind = json_value::string;
            return string_value(out.text);
        }
        if (word("null")) {
            out.kind = json_value::null;
            return true;
        }
        if (word("true") || word("false")) {
            out.kind = json_value::boolean;
            out.truth = text[at - 1] == 'e' && text[at - 2] == 'u';
            return true;
        }
        const char* start = text.c_str() + at;
        char* end = nullptr;
        out.number_value = std::strtod(start, &end);
        if (end == start)
            return false;
        out.kind = json_value::number;
        at += static_cast<std::size_t>(end - start);
        return true;
    }
};

} // namespace json_detail

// Reads one JSON text whole: false when it is not one, or bytes follow it.
inline bool parse_json(const std::string& text, json_value& value)
{
    json_detail::reader reader{text};
    if (!reader.value(value))
        return false;
    reader.blanks();
    return reader.at == text.size();
}

// Each line of a console of JSON lines, read; a line that is no JSON text
// comes out as a null value with `text` holding the line.
inline std::vector<json_value> json_lines(const std::string& console)
{
    std::vector<json_value> lines;
    std::size_t start = 0;
    while (start < console.size()) {
        std::size_t end = console.find('\n', start);
        std::string line = console.substr(start, end == std::string::npos ? std::string::npos : end - start);
        json_value value;
        if (!parse_json(line, value)) {
            value = json_value();
            value.text = line;
        }
        lines.push_back(std::move(value));
        start = end == std::string::npos ? console.size() : end + 1;
    }
    return lines;
}
