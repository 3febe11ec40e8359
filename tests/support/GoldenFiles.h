// Golden files: small text files kept beside the tests (tests/golden) that hold
// what a writer produced when its layout was last settled, so a test can say
// which field or key moved instead of only that something did.
#pragma once

#include <string>

namespace lumo::test {

// The text of tests/golden/<name>; fails the calling test (and returns an
// empty text) when the file cannot be read.
std::string readGoldenFile(const std::string& name);

}  // namespace lumo::test
