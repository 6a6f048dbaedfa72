// JSON read back: the summaries and results this program wrote. A value keeps a number as
// its text, so that what was written is read back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // a number's digits, or a string's characters (UTF-8)
    std::vector<JsonValue> items;                         // Array
    std::vector<std::string> names;  // Object: its members' names, in their order
    std::vector<JsonValue> values;   // and their values

    // The member of that name, or a null value when there is none (or this is no object).
    const JsonValue& operator[](const std::string& name) const;
    bool IsNull() const { return kind == Kind::Null; }
    std::int64_t Integer(std::int64_t otherwise = 0) const;  // a whole number, or `otherwise`
    double Number(double otherwise = 0) const;
    const std::string& String() const { return text; }
};

// Parses one JSON text, white space around it allowed. False when it is not JSON.
bool ParseJson(const std::string& text, JsonValue& value);
// A value written back as compact JSON, members in their order and numbers as read: what
// this program wrote compactly comes back byte for byte, so two values compare as texts.
std::string JsonText(const JsonValue& value);
