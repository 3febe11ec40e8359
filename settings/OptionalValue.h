// OptionalValue<T>: one settings field, a value together with the flag that says
// whether a file (or a constructor) gave it. The host reads settings records in
// place, so the flag comes first and the value follows it; a library optional
// would lay the two out differently and cannot stand in for this template.
#pragma once

#include <utility>

template <typename T>
class OptionalValue {
public:
    bool hasValue;
    T value;

    OptionalValue() : hasValue(false), value() {}
    // Taken by value so strings and string lists are copied once into place.
    explicit OptionalValue(T v) : hasValue(true), value(std::move(v)) {}

    // The value whatever the flag says (an empty text for a string without value).
    explicit operator T() const { return value; }
};
