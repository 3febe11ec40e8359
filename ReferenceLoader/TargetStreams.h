// Byte streams of the three target images. "ccd_targets.png" holds one
// CcdMatchTargets; "registration_targets_x2.png" and
// "complement_targets_x2.png" each hold a list of UniqueTarget (a count, then
// the targets, as the serializer's vector form). Fields follow each other in
// declaration order with nothing in between; the two enumerations are their
// 32-bit int values.
//
// Every operation takes the cursor first and the record second, like the
// serializer's primitives. Each record's layout is stated once, in its visit
// function below; its size is the serializer's bufferSizeOf, which it has
// through that visit function (StreamFields.h). Readers are bounded by the
// cursor and throw ByteStreamError on a stream that cannot be what it claims;
// a decoder's result is a fresh value, so a failed decode touches nothing the
// caller holds.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/ReferenceRecords.h"
#include "ReferenceLoader/StreamFields.h"

// ---- Stream layouts: the fields in declaration order, enumerations as their
// four-byte int values ----

template <typename Target, typename Field>
IfRecord<Target, CornerTarget> visitFields(Target& target, Field&& field)
{
    field(target.image);
    field(target.position);
    field(target.corner);
}

template <typename Target, typename Field>
IfRecord<Target, TypedTarget> visitFields(Target& target, Field&& field)
{
    field(target.image);
    field(target.position);
    field(target.size);
    field(target.type);
}

template <typename Target, typename Field>
IfRecord<Target, ValuedTarget> visitFields(Target& target, Field&& field)
{
    field(target.image);
    field(target.position);
    field(target.size);
    field(target.value);
}

template <typename Targets, typename Field>
IfRecord<Targets, CcdMatchTargets> visitFields(Targets& targets, Field&& field)
{
    field(targets.scale);
    field(targets.size);
    field(targets.cornerTargetsA);
    field(targets.cornerTargetsB);
    field(targets.typedTargets);
    field(targets.valuedTargetsA);
    field(targets.valuedTargetsB);
}

template <typename Target, typename Field>
IfRecord<Target, UniqueTarget> visitFields(Target& target, Field&& field)
{
    field(target.intA);
    field(target.intB);
    field(target.floatA);
    field(target.floatB);
    field(target.floatC);
    field(target.floatD);
    field(target.pointA);
    field(target.imageA);
    field(target.size);
    field(target.pointB);
    field(target.imageB);
}

// ---- Read ----

void readCornerTarget(ByteCursor& cursor, CornerTarget& target);
void readTypedTarget(ByteCursor& cursor, TypedTarget& target);
void readValuedTarget(ByteCursor& cursor, ValuedTarget& target);
void readCcdMatchTargets(ByteCursor& cursor, CcdMatchTargets& targets);
void readUniqueTarget(ByteCursor& cursor, UniqueTarget& target);

// The stream at the first byte of a target image (8-bit, continuous).
CcdMatchTargets decodeCcdMatchTargets(const cv::Mat& image);
std::vector<UniqueTarget> decodeUniqueTargets(const cv::Mat& image);

// ---- Write (REQUIRES: bufferSizeOf(value) bytes at the cursor) ----

void writeCornerTarget(ByteCursor& cursor, const CornerTarget& target);
void writeTypedTarget(ByteCursor& cursor, const TypedTarget& target);
void writeValuedTarget(ByteCursor& cursor, const ValuedTarget& target);
void writeCcdMatchTargets(ByteCursor& cursor, const CcdMatchTargets& targets);
void writeUniqueTarget(ByteCursor& cursor, const UniqueTarget& target);

// ---- Target image files ----
// Pack the stream into its square 8-bit image and write it as PNG to a
// Windows-form path (getCcdTargetsPath, getRegistrationTargetsPath,
// getComplementTargetsPath). False when the image could not be written; a
// stream longer than an image holds throws std::length_error.

bool saveCcdMatchTargets(const std::string& path, const CcdMatchTargets& targets);
bool saveUniqueTargets(const std::string& path, const std::vector<UniqueTarget>& targets);
