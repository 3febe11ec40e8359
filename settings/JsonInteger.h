// The one conversion of a JSON value into an int field, shared by the
// settings readers and the learn-stage readers, so that both files take the
// same numbers and refuse the same ones.
#pragma once

#include "core/JsonFile.h"

namespace lumo {

// A JSON number as an int: fractions are truncated toward zero, a boolean
// reads as 0 or 1 (the JSON library's own conversion). A number outside the
// int range raises a type error ("number <n> does not fit into an int")
// instead of being converted with an undefined result; any other value raises
// the library's type error for a non-number.
int toInt(const json& value);

}  // namespace lumo
