// Writes a small but complete sample station tree with the library's own
// writers: what the example host loads, and the fixture of the end-to-end tests.
#pragma once

#include <string>

struct SampleStation {
    std::string root;
    std::string name1 = "job";
    std::string name2 = "top";
    int ccdIndex = 0;
};

// Writes every file that the working modes read for sample.ccdIndex. Returns
// false (with the failing file on standard error) when a writer fails.
bool writeSampleStation(const SampleStation& sample);

// A settings folder of its own, for temporary inspections.
std::string sampleTemporarySettingsFolder(const SampleStation& sample);

// The Learn folder of the station in "/" form, as the loaders expect it.
std::string sampleLearnFolder(const SampleStation& sample);
