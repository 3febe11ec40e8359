// Stream layouts of the target records with their readers, writers and sizes,
// the decoders and the savers of the target image files.
#include "ReferenceLoader/TargetStreams.h"

#include "ReferenceLoader/StreamFields.h"

// ---- Stream layouts: the fields in declaration order, enumerations as their
// four-byte int values ----

template <typename Target, typename Field>
static IfRecord<Target, CornerTarget> visitFields(Target& target, Field&& field)
{
    // This order is the stream format for reading, writing and sizing alike. Changing it makes
    // streams already saved unreadable or wrong, and where two neighbours share a type the values
    // just trade places without an error.
    field(target.image);
    field(target.position);
    field(target.corner);
}

// The overloads differ only in their return type, so IfRecord has to drop the ones for other
// records; without it a call would be ambiguous. Target is deduced, which lets one listing serve a
// mutable record when reading and a const one when writing or sizing.
template <typename Target, typename Field>
static IfRecord<Target, TypedTarget> visitFields(Target& target, Field&& field)
{
    field(target.image);
    field(target.position);
    field(target.size);
    field(target.type);
}

// Starts with the same three fields as TypedTarget, and no tag is written, so the reader must
// already know which record comes next.
template <typename Target, typename Field>
static IfRecord<Target, ValuedTarget> visitFields(Target& target, Field&& field)
{
    field(target.image);
    field(target.position);
    field(target.size);
    field(target.value);
}

template <typename Targets, typename Field>
static IfRecord<Targets, CcdMatchTargets> visitFields(Targets& targets, Field&& field)
{
    field(targets.scale);
    field(targets.size);
    // The elements of the lists go through the readFromBuffer and appendToBuffer hooks in the
    // header, which lead back to the overloads above.
    field(targets.cornerTargetsA);
    field(targets.cornerTargetsB);
    field(targets.typedTargets);
    field(targets.valuedTargetsA);
    field(targets.valuedTargetsB);
}

template <typename Target, typename Field>
static IfRecord<Target, UniqueTarget> visitFields(Target& target, Field&& field)
{
    field(target.intA);
    field(target.intB);
    field(target.floatA);
    field(target.floatB);
    field(target.floatC);
    field(target.floatD);
    field(target.pointA);
    field(target.imageA);
    // A single size sits between the two point and image pairs; unlike the records above, each
    // pair stores its point first.
    field(target.size);
    field(target.pointB);
    field(target.imageB);
}

// ---- Read ----

void readCornerTarget(ByteCursor& cursor, CornerTarget& target) { readFields(target, cursor); }
void readTypedTarget(ByteCursor& cursor, TypedTarget& target) { readFields(target, cursor); }
void readValuedTarget(ByteCursor& cursor, ValuedTarget& target) { readFields(target, cursor); }
void readCcdMatchTargets(ByteCursor& cursor, CcdMatchTargets& targets) { readFields(targets, cursor); }
void readUniqueTarget(ByteCursor& cursor, UniqueTarget& target) { readFields(target, cursor); }

void readUniqueTargets(ByteCursor& cursor, std::vector<UniqueTarget>& targets)
{
    readVectorFromBuffer(cursor, targets);
}

CcdMatchTargets decodeCcdMatchTargets(const cv::Mat& image)
{
    CcdMatchTargets targets;
    ByteCursor cursor = byteContainerCursor(image);
    // Bytes after the last field are not examined, because the square image may be longer than its
    // stream: 10 bytes need at least a 4 x 4 image, which leaves 6 over.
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

void writeCornerTarget(ByteCursor& cursor, const CornerTarget& target) { writeFields(target, cursor); }
void writeTypedTarget(ByteCursor& cursor, const TypedTarget& target) { writeFields(target, cursor); }
void writeValuedTarget(ByteCursor& cursor, const ValuedTarget& target) { writeFields(target, cursor); }
void writeCcdMatchTargets(ByteCursor& cursor, const CcdMatchTargets& targets) { writeFields(targets, cursor); }
void writeUniqueTarget(ByteCursor& cursor, const UniqueTarget& target) { writeFields(target, cursor); }

void writeUniqueTargets(ByteCursor& cursor, const std::vector<UniqueTarget>& targets)
{
    // Writes the count, then hands each element to writeUniqueTarget through the appendToBuffer
    // hook.
    appendVectorToBuffer(cursor, targets);
}

// ---- Sizes ----

std::size_t bufferSizeOf(const CornerTarget& target) { return fieldsSize(target); }
std::size_t bufferSizeOf(const TypedTarget& target) { return fieldsSize(target); }
std::size_t bufferSizeOf(const ValuedTarget& target) { return fieldsSize(target); }
// Depends on the current list lengths, so take it again after changing a list.
std::size_t bufferSizeOf(const CcdMatchTargets& targets) { return fieldsSize(targets); }
std::size_t bufferSizeOf(const UniqueTarget& target) { return fieldsSize(target); }

// ---- Files ----

bool saveCcdMatchTargets(const std::string& path, const CcdMatchTargets& targets)
{
    const cv::Mat image = packByteContainer(bufferSizeOf(targets), "saveCcdMatchTargets",
                                            [&](ByteCursor& cursor) { writeCcdMatchTargets(cursor, targets); });
    // Packing is complete before the path is touched, so a std::length_error leaves an existing
    // file as it was.
    return writeByteContainer(path, image);
}

bool saveUniqueTargets(const std::string& path, const std::vector<UniqueTarget>& targets)
{
    // The size has to cover the count as well as the targets, since writeUniqueTargets writes
    // both.
    const cv::Mat image = packByteContainer(bufferSizeOf(targets), "saveUniqueTargets",
                                            [&](ByteCursor& cursor) { writeUniqueTargets(cursor, targets); });
    return writeByteContainer(path, image);
}
