// Reading and writing one optional settings field in a JSON object. Every
// settings reader follows the same rule: a field changes, flag and value
// together, only when the object holds its key; a writer emits a key only for a
// field that holds a value. Conversions are the JSON library's typed ones, so a
// value of the wrong JSON type raises its type error and ends the read.
//
// A settings section states its fields once, as a visit function that hands
// each field with its key, in reading order, to a visitor; SettingsReader and
// SettingsWriter below are the two visitors:
//
//   template <typename Section, typename Field>
//   static IfRecord<Section, GlobalSettings> visitFields(Section& s, Field&& field)
//   {
//       field("winBorder", s.winBorder);
//       field("border", s.border);
//   }
//
// A field changes only when its key is present, so the defaults are those the
// record is built with; the order matters only to which fields are already
// read when a later key fails. Written objects list their keys sorted.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "core/JsonFile.h"
#include "core/RecordFields.h"
#include "settings/JsonInteger.h"
#include "settings/OptionalValue.h"

namespace lumo {

// The member under key, or a null value when object is not an object or lacks
// the key. A null holds no key, so a missing or non-object section reads nothing.
const json& memberOf(const json& object, const char* key);

// Reading: each sets the field only when object holds key.
void readField(const json& object, const char* key, OptionalValue<bool>& field);
void readField(const json& object, const char* key, OptionalValue<int>& field);
void readField(const json& object, const char* key, OptionalValue<float>& field);
void readField(const json& object, const char* key, OptionalValue<double>& field);
void readField(const json& object, const char* key, OptionalValue<std::string>& field);
void readField(const json& object, const char* key, OptionalValue<std::vector<std::string>>& field);
// Points and sizes are arrays of integers, applied only when exactly two long.
void readField(const json& object, const char* key, OptionalValue<cv::Point>& field);
void readField(const json& object, const char* key, OptionalValue<cv::Size>& field);
// A flag stored as a number: true for anything but 0 (JSON true and false pass as 1 and 0).
void readFlagFromNumber(const json& object, const char* key, OptionalValue<bool>& field);

// Writing: each sets object[key] only when the field holds a value; a null
// object becomes an object with its first written key.
void writeField(json& object, const char* key, const OptionalValue<bool>& field);
void writeField(json& object, const char* key, const OptionalValue<int>& field);
void writeField(json& object, const char* key, const OptionalValue<float>& field);
void writeField(json& object, const char* key, const OptionalValue<double>& field);
void writeField(json& object, const char* key, const OptionalValue<std::string>& field);
void writeField(json& object, const char* key, const OptionalValue<std::vector<std::string>>& field);
void writeField(json& object, const char* key, const OptionalValue<cv::Point>& field);
void writeField(json& object, const char* key, const OptionalValue<cv::Size>& field);
void writeField(json& object, const char* key, const OptionalValue<cv::Point2f>& field);

// Stores a written sub-object under key unless nothing was written into it,
// so that a section without any set field does not appear.
void putSection(json& parent, const char* key, json&& section);

// ---- Rank options and criteria maps of the online settings ----

// Rank names with their ids. Criteria maps are keyed by rank id in a record
// and by rank name in a file.
using RankOptions = std::map<std::string, int>;

// Replaces ranks with the object under key when object holds the key (a
// non-object value empties them); ids convert as toInt.
void readRankOptions(const json& object, const char* key, RankOptions& ranks);

// The first rank name (in name order) that carries id, or null.
const std::string* firstRankName(const RankOptions& ranks, int id);

// The criteria of a section are read after its other keys. Rank names are
// walked in name order, so two names that share an id are read into one entry,
// the later name last; a missing entry starts from the criterion's defaults.
// parse_criterion is the criterion's own reader.
template <typename Criterion>
void readCriterions(const json& byName, const RankOptions& ranks, std::map<int, Criterion>& criterions)
{
    for (const auto& rank : ranks) {
        const auto member = byName.find(rank.first);
        if (member != byName.end()) parse_criterion(*member, criterions[rank.second]);
    }
}

// An entry whose id no rank name carries cannot be named in a file and is
// left out; a criterion that holds nothing is written as null.
template <typename Criterion>
void writeCriterions(const std::map<int, Criterion>& criterions, const RankOptions& ranks,
                     void (*serialize)(const Criterion&, json&), json& section, const char* key)
{
    for (const auto& entry : criterions) {
        const std::string* name = firstRankName(ranks, entry.first);
        if (name == nullptr) continue;
        json value;
        serialize(entry.second, value);
        section[key][*name] = std::move(value);
    }
}

// ---- The two visitors of a section's visit function ----

struct SettingsReader {
    const json& object;
    // The record's rank options; set wherever a section holds a criteria map.
    const RankOptions* ranks = nullptr;

    template <typename T>
    void operator()(const char* key, OptionalValue<T>& field)
    {
        readField(object, key, field);
    }

    // A flag stored as a number (see readFlagFromNumber); written as a boolean.
    void flagFromNumber(const char* key, OptionalValue<bool>& field) { readFlagFromNumber(object, key, field); }

    // A field the writer stores and no reader takes back.
    template <typename T>
    void writtenOnly(const char* /*key*/, T& /*field*/)
    {
    }

    // A sub-object; a missing or non-object one reads nothing.
    template <typename Section>
    void section(const char* key, Section& section)
    {
        visitFields(section, SettingsReader{memberOf(object, key), ranks});
    }

    // A list is replaced only by a non-empty array, so a file can change a list
    // but never empty it; each element starts from element, then reads its
    // keys (extra goes to the element's visit function). Elements completed
    // before a failing one stay in the list.
    template <typename Element, typename... Extra>
    void list(const char* key, std::vector<Element>& list, const Element& element, const Extra&... extra)
    {
        const json& value = memberOf(object, key);
        if (!value.is_array() || value.empty()) return;
        list.clear();
        for (const json& entry : value) {
            Element read = element;
            visitFields(read, SettingsReader{entry, ranks}, extra...);
            list.push_back(read);
        }
    }

    // Rank options: replaced as a whole, not merged, when the key is present.
    void rankOptions(const char* key, RankOptions& options) { readRankOptions(object, key, options); }

    // A criteria map, keyed through the rank options read so far.
    template <typename Criterion>
    void criterions(const char* key, std::map<int, Criterion>& criterions,
                    void (* /*serialize*/)(const Criterion&, json&))
    {
        readCriterions(memberOf(object, key), *ranks, criterions);
    }
};

struct SettingsWriter {
    json& object;
    const RankOptions* ranks = nullptr;

    template <typename T>
    void operator()(const char* key, const OptionalValue<T>& field)
    {
        writeField(object, key, field);
    }

    void flagFromNumber(const char* key, const OptionalValue<bool>& field) { writeField(object, key, field); }

    template <typename T>
    void writtenOnly(const char* key, const T& field)
    {
        writeField(object, key, field);
    }

    // Left out when nothing in it holds a value.
    template <typename Section>
    void section(const char* key, const Section& section)
    {
        json written;
        visitFields(section, SettingsWriter{written, ranks});
        putSection(object, key, std::move(written));
    }

    // An element with nothing set is appended as null; an empty list is left out.
    template <typename Element, typename... Extra>
    void list(const char* key, const std::vector<Element>& list, const Element& /*element*/, const Extra&... extra)
    {
        for (const Element& value : list) {
            json written;
            visitFields(value, SettingsWriter{written, ranks}, extra...);
            object[key].push_back(std::move(written));
        }
    }

    void rankOptions(const char* key, const RankOptions& options)
    {
        for (const auto& rank : options) object[key][rank.first] = rank.second;
    }

    template <typename Criterion>
    void criterions(const char* key, const std::map<int, Criterion>& criterions,
                    void (*serialize)(const Criterion&, json&))
    {
        writeCriterions(criterions, *ranks, serialize, object, key);
    }
};

}  // namespace lumo
