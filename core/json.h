// JSON value tree and a small forgiving reader (GLB chunks, server messages). The reader never fails: malformed
// input yields what the rules produce, and callers look fields up with defaults. It never reads past `end`
// and caps nesting depth, so outside input cannot overrun a buffer or the stack.
#pragma once
#include <string>
#include <vector>

struct JMember;

struct JVal {
    int type = 0;  // 0 null, 1 bool, 2 number, 3 string, 4 array, 5 object
    double number = 0;
    bool boolean = false;
    std::string string;
    std::vector<JVal> array;
    std::vector<JMember> members;

    // First member with exactly this key, or null.
    const JVal* find(const std::string& key) const;
    // First member with this key, or the shared (immutable) null value.
    const JVal& get(const std::string& key) const;
    // Element index when 0 <= index < count, else the shared null value.
    const JVal& at(int index) const;
    double num(double def) const { return type == 2 ? number : def; }
};

struct JMember {
    std::string key;
    JVal value;
};

struct JReader {
    const char* p = nullptr;
    const char* end = nullptr;
    int depth = 0;
    static constexpr int kMaxDepth = 256;

    JReader() = default;
    JReader(const char* begin, const char* e) : p(begin), end(e) {}

    JVal parseValue();
    void skipSpace();
    std::string readString();
};

// Parses a whole text (convenience for callers holding a std::string).
JVal parseJson(const std::string& text);
