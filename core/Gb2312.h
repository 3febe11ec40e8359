// File names in the gb2312 character set. The station's narrow Windows file
// calls expect the system code page, so a name passed in UTF-8 that cannot be
// opened as it is is tried once more in its gb2312 form.
#pragma once

#include <string>

// Characters that gb2312 cannot hold are skipped.
std::string utf8ToGb2312(const char* text);
std::string gb2312ToUtf8(const char* text);
