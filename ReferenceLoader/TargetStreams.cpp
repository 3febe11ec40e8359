// Readers, writers and sizes of the target streams, their decoders and the
// savers of the target image files.
#include "ReferenceLoader/TargetStreams.h"

// ---- Read ----

void readCornerTarget(ByteCursor& cursor, CornerTarget& target)
{
    readMatFromBuffer(cursor, target.image);
    readPodFromBuffer(cursor, target.position);
    int corner = 0;
    readPodFromBuffer(cursor, corner);
    target.corner = static_cast<TargetCorner>(corner);
}

void readTypedTarget(ByteCursor& cursor, TypedTarget& target)
{
    readMatFromBuffer(cursor, target.image);
    readPodFromBuffer(cursor, target.position);
    readPodFromBuffer(cursor, target.size);
    int type = 0;
    readPodFromBuffer(cursor, type);
    target.type = static_cast<TargetType>(type);
}

void readValuedTarget(ByteCursor& cursor, ValuedTarget& target)
{
    readMatFromBuffer(cursor, target.image);
    readPodFromBuffer(cursor, target.position);
    readPodFromBuffer(cursor, target.size);
    readPodFromBuffer(cursor, target.value);
}

void readCcdMatchTargets(ByteCursor& cursor, CcdMatchTargets& targets)
{
    readPodFromBuffer(cursor, targets.scale);
    readPodFromBuffer(cursor, targets.size);
    readVectorFromBuffer(cursor, targets.cornerTargetsA);
    readVectorFromBuffer(cursor, targets.cornerTargetsB);
    readVectorFromBuffer(cursor, targets.typedTargets);
    readVectorFromBuffer(cursor, targets.valuedTargetsA);
    readVectorFromBuffer(cursor, targets.valuedTargetsB);
}

void readUniqueTarget(ByteCursor& cursor, UniqueTarget& target)
{
    readPodFromBuffer(cursor, target.intA);
    readPodFromBuffer(cursor, target.intB);
    readPodFromBuffer(cursor, target.floatA);
    readPodFromBuffer(cursor, target.floatB);
    readPodFromBuffer(cursor, target.floatC);
    readPodFromBuffer(cursor, target.floatD);
    readPodFromBuffer(cursor, target.pointA);
    readMatFromBuffer(cursor, target.imageA);
    readPodFromBuffer(cursor, target.size);
    readPodFromBuffer(cursor, target.pointB);
    readMatFromBuffer(cursor, target.imageB);
}

void readUniqueTargets(ByteCursor& cursor, std::vector<UniqueTarget>& targets)
{
    readVectorFromBuffer(cursor, targets);
}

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
    readUniqueTargets(cursor, targets);
    return targets;
}

// ---- Write ----

void writeCornerTarget(ByteCursor& cursor, const CornerTarget& target)
{
    appendMatToBuffer(cursor, target.image);
    appendPodToBuffer(cursor, target.position);
    appendPodToBuffer(cursor, static_cast<int>(target.corner));
}

void writeTypedTarget(ByteCursor& cursor, const TypedTarget& target)
{
    appendMatToBuffer(cursor, target.image);
    appendPodToBuffer(cursor, target.position);
    appendPodToBuffer(cursor, target.size);
    appendPodToBuffer(cursor, static_cast<int>(target.type));
}

void writeValuedTarget(ByteCursor& cursor, const ValuedTarget& target)
{
    appendMatToBuffer(cursor, target.image);
    appendPodToBuffer(cursor, target.position);
    appendPodToBuffer(cursor, target.size);
    appendPodToBuffer(cursor, target.value);
}

void writeCcdMatchTargets(ByteCursor& cursor, const CcdMatchTargets& targets)
{
    appendPodToBuffer(cursor, targets.scale);
    appendPodToBuffer(cursor, targets.size);
    appendVectorToBuffer(cursor, targets.cornerTargetsA);
    appendVectorToBuffer(cursor, targets.cornerTargetsB);
    appendVectorToBuffer(cursor, targets.typedTargets);
    appendVectorToBuffer(cursor, targets.valuedTargetsA);
    appendVectorToBuffer(cursor, targets.valuedTargetsB);
}

void writeUniqueTarget(ByteCursor& cursor, const UniqueTarget& target)
{
    appendPodToBuffer(cursor, target.intA);
    appendPodToBuffer(cursor, target.intB);
    appendPodToBuffer(cursor, target.floatA);
    appendPodToBuffer(cursor, target.floatB);
    appendPodToBuffer(cursor, target.floatC);
    appendPodToBuffer(cursor, target.floatD);
    appendPodToBuffer(cursor, target.pointA);
    appendMatToBuffer(cursor, target.imageA);
    appendPodToBuffer(cursor, target.size);
    appendPodToBuffer(cursor, target.pointB);
    appendMatToBuffer(cursor, target.imageB);
}

void writeUniqueTargets(ByteCursor& cursor, const std::vector<UniqueTarget>& targets)
{
    appendVectorToBuffer(cursor, targets);
}

// ---- Sizes ----

std::size_t bufferSizeOf(const CornerTarget& target)
{
    return bufferSizeOf(target.image) + 8 + 4;
}

std::size_t bufferSizeOf(const TypedTarget& target)
{
    return bufferSizeOf(target.image) + 8 + 8 + 4;
}

std::size_t bufferSizeOf(const ValuedTarget& target)
{
    return bufferSizeOf(target.image) + 8 + 8 + 4;
}

std::size_t bufferSizeOf(const CcdMatchTargets& targets)
{
    return 4 + 8 + bufferSizeOf(targets.cornerTargetsA) + bufferSizeOf(targets.cornerTargetsB) +
           bufferSizeOf(targets.typedTargets) + bufferSizeOf(targets.valuedTargetsA) +
           bufferSizeOf(targets.valuedTargetsB);
}

std::size_t bufferSizeOf(const UniqueTarget& target)
{
    // two ints and four floats, pointA, imageA, size, pointB, imageB
    return 6 * 4 + 8 + bufferSizeOf(target.imageA) + 8 + 8 + bufferSizeOf(target.imageB);
}

// ---- Files ----

bool saveCcdMatchTargets(const std::string& path, const CcdMatchTargets& targets)
{
    const cv::Mat image = packByteContainer(bufferSizeOf(targets), "saveCcdMatchTargets",
                                            [&](ByteCursor& cursor) { writeCcdMatchTargets(cursor, targets); });
    return writeByteContainer(path, image);
}

bool saveUniqueTargets(const std::string& path, const std::vector<UniqueTarget>& targets)
{
    const cv::Mat image = packByteContainer(bufferSizeOf(targets), "saveUniqueTargets",
                                            [&](ByteCursor& cursor) { writeUniqueTargets(cursor, targets); });
    return writeByteContainer(path, image);
}
