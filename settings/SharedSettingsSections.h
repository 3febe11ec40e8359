// The sections that the online and the learn settings share: the same keys,
// read in the same order, so one field list serves both records.
#pragma once

#include "settings/LearnSettings.h"
#include "settings/OnlineSettings.h"
#include "settings/SettingsFields.h"

// conductorThresh is read before laminateThresh.
template <typename S, typename Field>
IfRecord<S, OnlineSettings::OnlinePanelInfo, LearnSettings::OnlinePanelInfo> visitFields(S& s, Field&& field)
{
    field("conductorThresh", s.conductorThresh);
    field("laminateThresh", s.laminateThresh);
}

template <typename S, typename Field>
IfRecord<S, OnlineSettings::GlobalSettings, LearnSettings::GlobalSettings> visitFields(S& s, Field&& field)
{
    field("winBorder", s.winBorder);
    field("border", s.border);
}

template <typename S, typename Field>
IfRecord<S, OnlineSettings::Registration, LearnSettings::Registration> visitFields(S& s, Field&& field)
{
    field("refScale", s.refScale);
    field("matchScale", s.matchScale);
    field("uniqueThresh", s.uniqueThresh);
    field("mismatchThresh", s.mismatchThresh);
    field("erodeKernel", s.erodeKernel);
    field("offsetThresh", s.offsetThresh);
}

template <typename S, typename Field>
IfRecord<S, OnlineSettings::POA, LearnSettings::POA> visitFields(S& s, Field&& field)
{
    field("searchSize", s.searchSize);
    field("lengthWeight", s.lengthWeight);
}

// The binarization keys of both records; the online settings add two more.
template <typename S, typename Field>
void visitBinarizationThresholds(S& s, Field&& field)
{
    field("relativeLowThresh", s.relativeLowThresh);
    field("relativeHighThresh", s.relativeHighThresh);
    field("absoluteLowThresh", s.absoluteLowThresh);
    field("absoluteHighThresh", s.absoluteHighThresh);
    field("laminateHighGrayLevel", s.laminateHighGrayLevel);
    field("laminateLowGrayLevel", s.laminateLowGrayLevel);
    field("histThresh", s.histThresh);
}
