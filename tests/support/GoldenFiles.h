// Golden files: small text files kept beside the tests (tests/golden) that hold
// what a writer produced when its layout was last settled, so a test can say
// which field or key moved instead of only that something did.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace lumo::test {

// The text of tests/golden/<name>; fails the calling test (and returns an
// empty text) when the file cannot be read. The folder is found from this
// header's own path, which the build gives absolute, so tests that change the
// working directory find it as well.
inline std::string readGoldenFile(const std::string& name)
{
    const std::string header = __FILE__;
    const std::string tests = header.substr(0, header.rfind("/support/"));
    const std::string path = tests + "/golden/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "golden file " << path << " cannot be read";
        return {};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace lumo::test
