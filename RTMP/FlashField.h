#pragma once
// AMF0 values in memory and their encoding over an RtmpIoStream: number,
// boolean, string, object and null are written; those plus ECMA and strict
// arrays are read. Command and data message bodies are value lists
// (FlashFieldArrayField).
//
// Ownership: a list or object owns its elements, a named field its value;
// destruction is recursive. Results: 0 success, 1 a stream write that did
// not fit, -1 a string that does not fit the stream or malformed input,
// -2 a string over 65535 bytes.
// Thread: none of its own; values live on the connection's thread.

#include <string>
#include <vector>

class RtmpIoStream;

class FlashField
{
public:
    enum : int {
        kNumber = 0,
        kBoolean = 1,
        kString = 2,
        kObject = 3,
        kNull = 5,
        kEcmaArray = 8,
        kStrictArray = 10,
        kNamedField = 252,
        kArrayField = 253,
        kNone = 255,
    };
    // Containers nested deeper than this are refused like malformed input,
    // so hostile replies cannot exhaust the stack.
    static constexpr int kMaxDepth = 64;

    explicit FlashField(int type = kNone) : m_type(type) {}
    virtual ~FlashField() = default;
    FlashField(const FlashField &) = delete;
    FlashField &operator=(const FlashField &) = delete;

    virtual int read_value(RtmpIoStream *) { return 0; }
    virtual int write_value(RtmpIoStream *) { return 0; }
    virtual int write(RtmpIoStream *stream);
    virtual int write_header(RtmpIoStream *stream);

    // Reads a marker and the value it announces; null for a marker outside
    // the readable set, a stream in error or nesting past kMaxDepth.
    static FlashField *field_read_type_and_data(RtmpIoStream *stream);
    // Reads and drops n bytes (separators skipped); 0.
    static int miss_value(RtmpIoStream *stream, int n);

    int m_type;
};

class FlashFieldNumber : public FlashField
{
public:
    explicit FlashFieldNumber(double value = 0.0) : FlashField(kNumber), m_value(value) {}
    int read_value(RtmpIoStream *stream) override;
    int write_value(RtmpIoStream *stream) override;

    double m_value;
};

class FlashFieldBoolean : public FlashField
{
public:
    explicit FlashFieldBoolean(bool value = false) : FlashField(kBoolean), m_value(value) {}
    int read_value(RtmpIoStream *stream) override;
    int write_value(RtmpIoStream *stream) override;

    bool m_value;
};

class FlashFieldString : public FlashField
{
public:
    explicit FlashFieldString(std::string value = {}) : FlashField(kString), m_value(std::move(value)) {}
    int read_value(RtmpIoStream *stream) override;
    int write_value(RtmpIoStream *stream) override;

    std::string m_value;
};

// Written as its marker alone. The marker is settable: AMF3 command bodies
// start with a single 0x00 written through a null of marker 0.
class FlashFieldNull : public FlashField
{
public:
    explicit FlashFieldNull(int marker = kNull) : FlashField(marker) {}
};

// One property of an object: the name without marker, then the value.
class FlashFieldNamedField : public FlashField
{
public:
    FlashFieldNamedField() : FlashField(kNamedField) {}
    FlashFieldNamedField(std::string name, FlashField *value)
        : FlashField(kNamedField), m_name(std::move(name)), m_value(value)
    {
    }
    ~FlashFieldNamedField() override { delete m_value; }
    int read_value(RtmpIoStream *stream) override;
    int write_value(RtmpIoStream *stream) override;
    int write_header(RtmpIoStream *) override { return 0; }

    FlashFieldString m_name;
    FlashField *m_value = nullptr;  // owned, may be null
};

// An AMF0 object: named properties in order, then 00 00 09.
class FlashFieldArrayNamedField : public FlashField
{
public:
    FlashFieldArrayNamedField() : FlashField(kObject) {}
    ~FlashFieldArrayNamedField() override { clear(); }
    int read_value(RtmpIoStream *stream) override;
    int write_value(RtmpIoStream *stream) override;

    void add_number_field(std::string name, double value);
    void add_sting_field(std::string name, std::string value);
    // Deletes every property; returns how many there were.
    int clear();

    std::vector<FlashFieldNamedField *> m_fields;  // owned

protected:
    explicit FlashFieldArrayNamedField(int type) : FlashField(type) {}
    int read_properties(RtmpIoStream *stream);
};

class FlashFieldECMAarray : public FlashFieldArrayNamedField
{
public:
    FlashFieldECMAarray() : FlashFieldArrayNamedField(kEcmaArray) {}
    int read_value(RtmpIoStream *stream) override;
    // The property count, then the properties as an object writes them.
    int write_value(RtmpIoStream *stream) override;

    int m_count = 0;  // as read; the end marker, not the count, ends the array
};

// A list of values: the body of a command or data message.
class FlashFieldArrayField : public FlashField
{
public:
    FlashFieldArrayField() : FlashField(kArrayField) {}
    ~FlashFieldArrayField() override { clear(); }
    int read_value(RtmpIoStream *stream) override;
    int write_value(RtmpIoStream *stream) override;
    int write_header(RtmpIoStream *) override { return 0; }
    int clear();

    std::vector<FlashField *> m_values;  // owned

protected:
    explicit FlashFieldArrayField(int type) : FlashField(type) {}
};

class FlashStrictArrayField : public FlashFieldArrayField
{
public:
    FlashStrictArrayField() : FlashFieldArrayField(kStrictArray) {}
    int read_value(RtmpIoStream *stream) override;
    // The element count, then each element with its marker.
    int write_value(RtmpIoStream *stream) override;
    int write_header(RtmpIoStream *stream) override { return FlashField::write_header(stream); }

    int m_count = 0;
};
