// What the field lists of the stream records and of the JSON files share: the
// return type of a record's visit function. A visit function hands each stored
// field of a record, in order, to a visitor (reader, writer or sizer); it takes
// the record for reading and the const record for writing and sizing, and no
// other type. Where two records share one field list, both are named.
#pragma once

#include <type_traits>

template <typename Given, typename... Records>
using IfRecord = std::enable_if_t<(std::is_same<std::remove_const_t<Given>, Records>::value || ...)>;
