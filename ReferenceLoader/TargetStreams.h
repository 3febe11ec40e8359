// Byte streams of the three target images. "ccd_targets.png" holds one
// CcdMatchTargets; "registration_targets_x2.png" and
// "complement_targets_x2.png" each hold a list of UniqueTarget (a count, then
// the targets). Fields follow each other in declaration order with nothing in
// between; the two enumerations are their 32-bit int values.
//
// Readers are bounded by the cursor and throw ByteStreamError on a stream
// that cannot be what it claims; a decoder's result is a fresh value, so a
// failed decode touches nothing the caller holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/ReferenceRecords.h"

// ---- Read ----

void readCornerTarget(ByteCursor& cursor, CornerTarget& target);
void readTypedTarget(ByteCursor& cursor, TypedTarget& target);
void readValuedTarget(ByteCursor& cursor, ValuedTarget& target);
void readCcdMatchTargets(ByteCursor& cursor, CcdMatchTargets& targets);
void readUniqueTarget(ByteCursor& cursor, UniqueTarget& target);
// The stored list replaces what targets held.
void readUniqueTargets(ByteCursor& cursor, std::vector<UniqueTarget>& targets);

// The stream at the first byte of a target image (8-bit, continuous).
CcdMatchTargets decodeCcdMatchTargets(const cv::Mat& image);
std::vector<UniqueTarget> decodeUniqueTargets(const cv::Mat& image);

// ---- Write (REQUIRES: bufferSizeOf(value) bytes at the cursor) ----

void writeCornerTarget(ByteCursor& cursor, const CornerTarget& target);
void writeTypedTarget(ByteCursor& cursor, const TypedTarget& target);
void writeValuedTarget(ByteCursor& cursor, const ValuedTarget& target);
void writeCcdMatchTargets(ByteCursor& cursor, const CcdMatchTargets& targets);
void writeUniqueTarget(ByteCursor& cursor, const UniqueTarget& target);
void writeUniqueTargets(ByteCursor& cursor, const std::vector<UniqueTarget>& targets);

// ---- Sizes: the bytes the writer of the same value moves ----

std::size_t bufferSizeOf(const CornerTarget& target);
std::size_t bufferSizeOf(const TypedTarget& target);
std::size_t bufferSizeOf(const ValuedTarget& target);
std::size_t bufferSizeOf(const CcdMatchTargets& targets);
std::size_t bufferSizeOf(const UniqueTarget& target);

// ---- Element hooks for the serializer's vector operations ----

inline void readFromBuffer(ByteCursor& cursor, CornerTarget& t) { readCornerTarget(cursor, t); }
inline void readFromBuffer(ByteCursor& cursor, TypedTarget& t) { readTypedTarget(cursor, t); }
inline void readFromBuffer(ByteCursor& cursor, ValuedTarget& t) { readValuedTarget(cursor, t); }
inline void readFromBuffer(ByteCursor& cursor, UniqueTarget& t) { readUniqueTarget(cursor, t); }
inline void appendToBuffer(ByteCursor& cursor, const CornerTarget& t) { writeCornerTarget(cursor, t); }
inline void appendToBuffer(ByteCursor& cursor, const TypedTarget& t) { writeTypedTarget(cursor, t); }
inline void appendToBuffer(ByteCursor& cursor, const ValuedTarget& t) { writeValuedTarget(cursor, t); }
inline void appendToBuffer(ByteCursor& cursor, const UniqueTarget& t) { writeUniqueTarget(cursor, t); }

// ---- Target image files ----
// Pack the stream into its square 8-bit image and write it as PNG to a
// Windows-form path (getCcdTargetsPath, getRegistrationTargetsPath,
// getComplementTargetsPath). False when the image could not be written; a
// stream longer than an image holds throws std::length_error.

bool saveCcdMatchTargets(const std::string& path, const CcdMatchTargets& targets);
bool saveUniqueTargets(const std::string& path, const std::vector<UniqueTarget>& targets);
