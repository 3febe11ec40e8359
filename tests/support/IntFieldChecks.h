// The typed check of a learn-stage record's int fields: each goes through the
// shared int conversion (JsonIntegerTest holds its range table), so a fraction
// in the file reads truncated toward zero and the first number past the int
// range fails the parse and the load.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lumo::test {

template <typename Record>
struct IntField {
    const char* pointer;                     // the field's place in the file, as a JSON pointer
    std::function<int(const Record&)> read;  // the field in the record
    int afterFailure;                        // what the field holds after the failed parse
};

// How a record's file is parsed and loaded, and how two records are compared.
template <typename Record>
struct RecordFile {
    nlohmann::json valid;  // a file that loads
    Record earlier;        // the record before each parse or load
    std::function<bool(const nlohmann::json&, Record&)> parse;
    std::function<bool(const nlohmann::json&, Record&)> load;  // writes the file, then loads it
    std::function<nlohmann::json(const Record&)> writtenForm;
};

template <typename Record>
void expectIntFieldsReadAsInts(const RecordFile<Record>& file, const std::vector<IntField<Record>>& fields)
{
    for (const IntField<Record>& field : fields) {
        SCOPED_TRACE(field.pointer);
        const nlohmann::json::json_pointer at(field.pointer);

        nlohmann::json fraction = file.valid;
        fraction[at] = -2.7;
        Record parsed = file.earlier;
        EXPECT_TRUE(file.parse(fraction, parsed));
        EXPECT_EQ(field.read(parsed), -2);

        nlohmann::json beyond = file.valid;
        beyond[at] = 2147483648LL;
        Record failed = file.earlier;
        EXPECT_FALSE(file.parse(beyond, failed));
        EXPECT_EQ(failed.state, 0);
        EXPECT_EQ(field.read(failed), field.afterFailure);

        Record loaded = file.earlier;
        EXPECT_FALSE(file.load(beyond, loaded));
        EXPECT_FALSE(loaded.load.loaded);
        EXPECT_EQ(file.writtenForm(loaded), file.writtenForm(file.earlier));
    }
}

}  // namespace lumo::test
