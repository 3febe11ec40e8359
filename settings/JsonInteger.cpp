// The conversion of a JSON value into an int field.
#include "settings/JsonInteger.h"

#include <climits>
#include <cstdint>

namespace lumo {

int toInt(const json& value)
{
    bool fits = true;
    if (value.is_number_unsigned()) {
        fits = value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX);
    } else if (value.is_number_integer()) {
        const std::int64_t n = value.get<std::int64_t>();
        fits = n >= INT_MIN && n <= INT_MAX;
    } else if (value.is_number_float()) {
        // Truncation toward zero keeps every value strictly between these two
        // bounds in range; a NaN lies between none.
        const double d = value.get<double>();
        fits = d > -2147483649.0 && d < 2147483648.0;
    }
    if (!fits) {
        throw json::type_error::create(302, "number " + value.dump() + " does not fit into an int", &value);
    }
    return value.get<int>();
}

}  // namespace lumo
