#include "GoldenFiles.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace lumo::test {

std::string readGoldenFile(const std::string& name)
{
    // An absolute path: the station tests change the working directory.
    const std::string path = std::string(LUMO_GOLDEN_DIR) + "/" + name;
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
