#include "core/json.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const JVal& nullValue() {
    static const JVal v;
    return v;
}
}  // namespace

const JVal* JVal::find(const std::string& key) const {
    for (const JMember& m : members)
        if (m.key.size() == key.size() && std::memcmp(m.key.data(), key.data(), key.size()) == 0) return &m.value;
    return nullptr;
}

const JVal& JVal::get(const std::string& key) const {
    const JVal* v = find(key);
    return v ? *v : nullValue();
}

const JVal& JVal::at(int index) const {
    if (index >= 0 && static_cast<size_t>(index) < array.size()) return array[static_cast<size_t>(index)];
    return nullValue();
}

void JReader::skipSpace() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
}

namespace {
void appendUtf8(std::string& out, unsigned long cp) {
    cp &= 0xFFFF;  // at most four hex digits
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string JReader::readString() {
    std::string out;
    if (p < end) ++p;  // the opening quote (or whatever byte stands there)
    while (p < end && *p != '"') {
        char c = *p++;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (p >= end) break;  // a backslash as the last byte ends the string
        char e = *p++;
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // Up to four bytes, parsed from a bounded copy so the library never reads past the range.
                char buf[5] = {0, 0, 0, 0, 0};
                size_t n = 0;
                while (n < 4 && p + n < end) {
                    buf[n] = p[n];
                    ++n;
                }
                unsigned long cp = std::strtoul(buf, nullptr, 16);
                p += n;
                appendUtf8(out, cp);
                break;
            }
            default: out += e; break;
        }
    }
    if (p < end) ++p;  // closing quote
    return out;
}

JVal JReader::parseValue() {
    JVal v;
    skipSpace();
    if (p >= end) return v;
    if (depth >= kMaxDepth) return v;  // too deep: null, and the caller's loop moves on
    char c = *p;
    if (c == '"') {
        v.type = 3;
        v.string = readString();
    } else if (c == '[') {
        v.type = 4;
        ++p;
        skipSpace();
        if (p < end && *p == ']') {
            ++p;
            return v;
        }
        ++depth;
        for (;;) {
            v.array.push_back(parseValue());
            skipSpace();
            if (p >= end) break;
            char sep = *p++;
            if (sep != ',' || p >= end) break;
        }
        --depth;
    } else if (c == '{') {
        v.type = 5;
        ++p;
        skipSpace();
        if (p < end && *p == '}') {
            ++p;
            return v;
        }
        ++depth;
        for (;;) {
            skipSpace();
            JMember m;
            m.key = readString();
            skipSpace();
            if (p < end) ++p;  // the colon, whatever byte it is
            m.value = parseValue();
            v.members.push_back(std::move(m));
            skipSpace();
            if (p >= end) break;
            char sep = *p++;
            if (sep != ',' || p >= end) break;
        }
        --depth;
    } else if (c == 't' || c == 'f' || c == 'n') {
        size_t step = (c == 'f') ? 5 : 4;
        if (c != 'n') {
            v.type = 1;
            v.boolean = (c == 't');
        }
        size_t left = static_cast<size_t>(end - p);
        p += step < left ? step : left;
    } else {
        // strtod on a zero-terminated copy: the range need not end with a zero byte. The whole run of bytes
        // that can belong to a number is copied (strtod stops at anything else anyway); a fixed-size copy
        // would cut a long number and leave its tail to end the enclosing array or object.
        const char* q = p;
        while (q < end) {
            const char ch = *q;
            const bool numeric = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                                 ch == '+' || ch == '-' || ch == '.' || ch == '(' || ch == ')' || ch == '_';
            if (!numeric) break;
            ++q;
        }
        const std::string token(p, q);
        char* stop = nullptr;
        double d = std::strtod(token.c_str(), &stop);
        v.type = 2;
        if (stop != token.c_str()) {
            v.number = d;
            p += (stop - token.c_str());
        }
    }
    return v;
}

JVal parseJson(const std::string& text) {
    JReader r(text.data(), text.data() + text.size());
    return r.parseValue();
}
