// One field list per stream record. A record states its stream layout once, as
// a visit function beside its other stream operations, that hands each stored
// field, in stream order, to a visitor; reading, writing and sizing are the
// three visitors below, so the three can never disagree on a field or its place.
//
//   template <typename Step, typename Field>
//   IfRecord<Step, StepInformation> visitFields(Step& step, Field&& field)
//   {
//       field(step.name);
//       field(step.values);
//       ...
//   }
//
// Each visitor moves one field through the serializer's element operations
// (readFromBuffer, appendToBuffer, bufferSizeOf), so the bounds, count checks
// and bool rule of ByteSerializer.h apply unchanged. A record with a visit
// function has those three element operations too (at the end of this file):
// a nested record is one field, and a list of records is a plain vector.
// Every operation takes the cursor first, as the serializer's own do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/RecordFields.h"
#include "ReferenceLoader/ByteSerializer.h"

// A bool stored as a four-byte int: 1 or 0 when written, true for anything but
// 0 when read. Hand it to a visitor as field(asInt32(record.flag)).
template <typename Bool>
struct StoredAsInt32 {
    Bool& flag;
};
inline StoredAsInt32<bool> asInt32(bool& flag) { return {flag}; }
inline StoredAsInt32<const bool> asInt32(const bool& flag) { return {flag}; }

inline void readFromBuffer(ByteCursor& cursor, StoredAsInt32<bool> field)
{
    std::int32_t stored = 0;
    readPodFromBuffer(cursor, stored);
    field.flag = stored != 0;
}
inline void appendToBuffer(ByteCursor& cursor, StoredAsInt32<const bool> field)
{
    appendPodToBuffer(cursor, static_cast<std::int32_t>(field.flag ? 1 : 0));
}
inline std::size_t bufferSizeOf(StoredAsInt32<const bool>) { return sizeof(std::int32_t); }

// ---- The three visitors ----

struct StreamReader {
    ByteCursor& cursor;
    template <typename T>
    void operator()(T&& field)
    {
        readFromBuffer(cursor, std::forward<T>(field));
    }
};

struct StreamWriter {
    ByteCursor& cursor;
    template <typename T>
    void operator()(const T& field)
    {
        appendToBuffer(cursor, field);
    }
};

struct StreamSizer {
    std::size_t bytes = 0;
    template <typename T>
    void operator()(const T& field)
    {
        bytes += bufferSizeOf(field);
    }
};

// ---- A record's read, write and size through its visit function ----

template <typename Record>
void readFields(ByteCursor& cursor, Record& record)
{
    visitFields(record, StreamReader{cursor});
}

template <typename Record>
void writeFields(ByteCursor& cursor, const Record& record)
{
    visitFields(record, StreamWriter{cursor});
}

template <typename Record>
std::size_t fieldsSize(const Record& record)
{
    StreamSizer size;
    visitFields(record, size);
    return size.bytes;
}

// ---- Element operations of every record with a visit function ----
// Found by argument-dependent lookup where a vector or map of records is read,
// written or sized; a type without a visit function is not a record here.

template <typename Record>
auto readFromBuffer(ByteCursor& cursor, Record& record) -> decltype(visitFields(record, std::declval<StreamReader>()))
{
    readFields(cursor, record);
}

template <typename Record>
auto appendToBuffer(ByteCursor& cursor, const Record& record)
    -> decltype(visitFields(record, std::declval<StreamWriter>()))
{
    writeFields(cursor, record);
}

template <typename Record>
auto bufferSizeOf(const Record& record) -> decltype(visitFields(record, std::declval<StreamSizer&>()), std::size_t())
{
    return fieldsSize(record);
}
