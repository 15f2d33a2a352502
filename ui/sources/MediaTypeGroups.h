#pragma once
// MediaTypeGroups: a device's capture formats grouped by source format name
// (colour space), as the camera format dialog and a capture input row list
// them in a pair of combos: one entry per group in the "format" combo, the
// display names of the current group in the "size" combo.
//
// Groups keep the order in which their names first occur in the device's
// list; a group keeps the device's order, duplicates included. Each group
// remembers its own chosen index, so switching away and back restores it.
// Names are compared as raw bytes and shown decoded as UTF-8.
//
// The owner connects only the combos' activated(int) to its slots, so the
// fills made here never look like a user's choice. Main thread only.

#include "capture/MediaTypeBase.h"

#include <vector>

class QComboBox;

class MediaTypeGroups
{
public:
    // Replaces the groups with types, preselects the last format equal to
    // current (source format name and display name), fills both combos.
    // An empty list leaves both combos empty and no current group.
    void Init(const MediaTypeList &types, const MediaTypePtr &current, QComboBox *formatCombo, QComboBox *sizeCombo);
    // Refills the size combo from the current group and selects its choice.
    void Fill(QComboBox *sizeCombo) const;
    // The user chose group index in the format combo; a negative index only
    // empties the size combo.
    void SelectGroup(int index, QComboBox *sizeCombo);
    // The user chose index in the size combo; false (nothing stored) without
    // a current group or for a negative index.
    bool Choose(int index);
    // The chosen format of the current group; empty without one.
    MediaTypePtr Chosen() const;

    int currentGroup() const { return m_current; }
    const std::vector<MediaTypeList> &groups() const { return m_groups; }
    const std::vector<int> &chosen() const { return m_chosen; }

private:
    bool HasGroup(int index) const { return index >= 0 && size_t(index) < m_groups.size(); }

    std::vector<MediaTypeList> m_groups; // shares of the listed formats
    std::vector<int> m_chosen;           // one index per group
    int m_current = -1;                  // -1 exactly when there are no groups
};
