// Readers and writers of the target records through their visit functions
// (TargetStreams.h), the decoders and the savers of the target image files.
#include "ReferenceLoader/TargetStreams.h"

// ---- Read ----

void readCornerTarget(ByteCursor& cursor, CornerTarget& target) { readFields(cursor, target); }
void readTypedTarget(ByteCursor& cursor, TypedTarget& target) { readFields(cursor, target); }
void readValuedTarget(ByteCursor& cursor, ValuedTarget& target) { readFields(cursor, target); }
// Nested targets do not pass through the functions above: StreamReader hands each field to
// readFromBuffer, which reaches a nested record by its own visitFields. A layout change therefore
// belongs in visitFields, where reading, writing and sizing all pick it up.
void readCcdMatchTargets(ByteCursor& cursor, CcdMatchTargets& targets) { readFields(cursor, targets); }
void readUniqueTarget(ByteCursor& cursor, UniqueTarget& target) { readFields(cursor, target); }

CcdMatchTargets decodeCcdMatchTargets(const cv::Mat& image)
{
    CcdMatchTargets targets;
    ByteCursor cursor = byteContainerCursor(image);
    readCcdMatchTargets(cursor, targets);
    return targets;
}

std::vector<UniqueTarget> decodeUniqueTargets(const cv::Mat& image)
{
    std::vector<UniqueTarget> targets;
    ByteCursor cursor = byteContainerCursor(image);
    // The list form starts with a count, which the single record of decodeCcdMatchTargets does not
    // have, so the two streams are not interchangeable.
    readVectorFromBuffer(cursor, targets);
    return targets;
}

// ---- Write ----

void writeCornerTarget(ByteCursor& cursor, const CornerTarget& target) { writeFields(cursor, target); }
void writeTypedTarget(ByteCursor& cursor, const TypedTarget& target) { writeFields(cursor, target); }
void writeValuedTarget(ByteCursor& cursor, const ValuedTarget& target) { writeFields(cursor, target); }
void writeCcdMatchTargets(ByteCursor& cursor, const CcdMatchTargets& targets) { writeFields(cursor, targets); }
void writeUniqueTarget(ByteCursor& cursor, const UniqueTarget& target) { writeFields(cursor, target); }

// ---- Files ----

bool saveCcdMatchTargets(const std::string& path, const CcdMatchTargets& targets)
{
    // The size is taken before any byte is written and must equal what the lambda appends; both
    // walk the same visitFields, which keeps them equal.
    const cv::Mat image = packByteContainer(bufferSizeOf(targets), "saveCcdMatchTargets",
                                            [&](ByteCursor& cursor) { writeCcdMatchTargets(cursor, targets); });
    // An overlong stream throws during packing, before path is touched.
    return writeByteContainer(path, image);
}

bool saveUniqueTargets(const std::string& path, const std::vector<UniqueTarget>& targets)
{
    // This size has to cover the leading count too, since appendVectorToBuffer writes it ahead of
    // the targets.
    const cv::Mat image = packByteContainer(bufferSizeOf(targets), "saveUniqueTargets",
                                            [&](ByteCursor& cursor) { appendVectorToBuffer(cursor, targets); });
    return writeByteContainer(path, image);
}
