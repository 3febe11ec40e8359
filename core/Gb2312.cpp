// gb2312 conversions through Boost.Locale.
#include "core/Gb2312.h"

#include <boost/locale/encoding.hpp>

std::string utf8ToGb2312(const char* text)
{
    // Null counts as empty text, because std::string must not be built from a null pointer.
    return boost::locale::conv::from_utf(std::string(text != nullptr ? text : ""), "gb2312", boost::locale::conv::skip);
}

std::string gb2312ToUtf8(const char* text)
{
    // With skip, bytes that are invalid in gb2312 are dropped rather than throwing
    // conversion_error.
    return boost::locale::conv::to_utf<char>(std::string(text != nullptr ? text : ""), "gb2312",
                                             boost::locale::conv::skip);
}
