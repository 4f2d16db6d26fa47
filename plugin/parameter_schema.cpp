// The parameter schema, written at compile time from the keys the schema
// shows (support/daemon_keys/daemon_keys.h): one JSON object, three blanks
// of indentation a level, one member a line, byte for byte what the host
// receives.
#include "plugin/parameter_schema.h"

#include "support/daemon_keys/daemon_keys.h"

namespace plugin {

namespace {

using daemonkeys::DaemonKey;
using daemonkeys::JsonType;

// Counts the text's bytes, and stores them too when given a buffer, so that
// one function both sizes and fills the schema.
class SchemaWriter {
public:
    constexpr explicit SchemaWriter(char* buffer) : buffer_(buffer) {}

    constexpr void put(const char* text) {
        while (*text != '\0') putChar(*text++);
    }
    constexpr void putQuoted(const char* text) {
        putChar('"');
        put(text);
        putChar('"');
    }
    constexpr void putNumber(long value) {
        if (value < 0) {
            putChar('-');
            value = -value;
        }
        long scale = 1;
        while (value / scale >= 10) scale *= 10;
        for (; scale > 0; scale /= 10) putChar(static_cast<char>('0' + value / scale % 10));
    }
    constexpr std::size_t length() const { return length_; }

private:
    constexpr void putChar(char c) {
        if (buffer_ != nullptr) buffer_[length_] = c;
        ++length_;
    }

    char* buffer_;
    std::size_t length_ = 0;
};

constexpr const char* dataTypeOf(JsonType type) {
    switch (type) {
    case JsonType::number:
        return "int";
    case JsonType::string:
        return "string";
    case JsonType::boolean:
        return "bool";
    }
    return "";
}

constexpr void putRange(SchemaWriter& out, const DaemonKey& key) {
    out.put("[");
    switch (key.type) {
    case JsonType::number:
        out.putNumber(key.schemaRange.low);
        out.put(", ");
        out.putNumber(key.schemaRange.high);
        break;
    case JsonType::string:
        for (std::size_t i = 0; i < key.schemaChoiceCount; ++i) {
            if (i > 0) out.put(", ");
            out.putQuoted(key.schemaChoices[i]);
        }
        break;
    case JsonType::boolean:
        out.put("true, false");
        break;
    }
    out.put("]");
}

// The default as a JSON value: the command line's "1" or "0" of a boolean
// is true or false here.
constexpr void putDefault(SchemaWriter& out, const DaemonKey& key) {
    switch (key.type) {
    case JsonType::number:
        out.put(key.defaultText);
        break;
    case JsonType::string:
        out.putQuoted(key.defaultText);
        break;
    case JsonType::boolean:
        out.put(key.defaultText[0] == '1' ? "true" : "false");
        break;
    }
}

constexpr void putParameter(SchemaWriter& out, const DaemonKey& key) {
    out.put("   ");
    out.putQuoted(key.name);
    out.put(": {\n      \"dataType\": ");
    out.putQuoted(dataTypeOf(key.type));
    out.put(",\n      \"range\": ");
    putRange(out, key);
    out.put(",\n      \"default\": ");
    putDefault(out, key);
    out.put(",\n      \"hidden\": ");
    out.put(key.hiddenInSchema ? "true" : "false");
    out.put("\n   }");
}

constexpr const DaemonKey* keyAtSchemaPosition(int position) {
    for (const DaemonKey& key : daemonkeys::daemonKeys) {
        if (key.schemaPosition == position) return &key;
    }
    return nullptr;
}

constexpr int shownKeyCount() {
    int count = 0;
    for (const DaemonKey& key : daemonkeys::daemonKeys) count += key.schemaPosition > 0 ? 1 : 0;
    return count;
}

// Every position from 1 to the number of shown keys holds exactly one key.
constexpr bool schemaPositionsAreDistinct() {
    for (int position = 1; position <= shownKeyCount(); ++position) {
        int holders = 0;
        for (const DaemonKey& key : daemonkeys::daemonKeys) {
            holders += key.schemaPosition == position ? 1 : 0;
        }
        if (holders != 1) return false;
    }
    return true;
}
static_assert(schemaPositionsAreDistinct(), "two keys share a schema position, or one is skipped");

constexpr std::size_t writeSchema(char* buffer) {
    SchemaWriter out(buffer);
    out.put("{\n");
    for (int position = 1; position <= shownKeyCount(); ++position) {
        putParameter(out, *keyAtSchemaPosition(position));
        out.put(position < shownKeyCount() ? ",\n" : "\n");
    }
    out.put("}");
    return out.length();
}

constexpr std::size_t schemaLength = writeSchema(nullptr);

struct SchemaText {
    char text[schemaLength + 1];
};

constexpr SchemaText makeSchemaText() {
    SchemaText schema{};
    writeSchema(schema.text);
    schema.text[schemaLength] = '\0';
    return schema;
}

constexpr SchemaText schemaText = makeSchemaText();

}  // namespace

const char* const parameterSchema = schemaText.text;
const size_t parameterSchemaLength = schemaLength;

}  // namespace plugin
