/*
 * Keeps a device's media types as groups behind a format combo and a size combo. Init groups the
 * list by source format name and preselects the entry equal to current; Fill copies the current
 * group into the size combo; SelectGroup and Choose record the user's picks. m_groups, m_chosen
 * and the format combo's rows share one index per group, and Chosen reads the current group's
 * remembered index.
 */
#include "ui/sources/MediaTypeGroups.h"

#include <QComboBox>
#include <QString>

#include <map>
#include <string>

void MediaTypeGroups::Init(const MediaTypeList &types, const MediaTypePtr &current, QComboBox *formatCombo,
                           QComboBox *sizeCombo)
{
    // All state is reset before the empty check, so an empty list leaves no stale groups.
    m_groups.clear();
    formatCombo->clear();
    m_chosen.clear();
    if (types.empty()) {
        m_current = -1;
        sizeCombo->clear();
        return;
    }
    // Group 0 stays current unless an entry equal to current is found below.
    m_current = 0;
    // Keyed by the raw bytes: two names that decode alike stay two groups.
    std::map<std::string, int> index;
    // With a null current these stay empty and the match test below never passes.
    const std::string currentSrc = current ? current->GetSrcFormatName() : std::string();
    const std::string currentName = current ? current->GetName() : std::string();
    for (const MediaTypePtr &t : types) {
        const std::string src = t->GetSrcFormatName();
        auto found = index.find(src);
        if (found == index.end()) {
            found = index.emplace(src, int(m_groups.size())).first;
            formatCombo->addItem(QString::fromUtf8(src.data(), qsizetype(src.size())));
            m_chosen.push_back(0);
            m_groups.emplace_back();
        }
        const int g = found->second;
        // Later matches overwrite earlier ones, so the last equal entry wins. Example: A/640,
        // B/320, A/1280 with current A/1280 gives A=[640,1280] and B=[320], with current 0 and
        // chosen[0]=1.
        if (current && src == currentSrc && t->GetName() == currentName) {
            m_current = g;
            m_chosen[size_t(g)] = int(m_groups[size_t(g)].size());
        }
        m_groups[size_t(g)].push_back(t);
    }
    formatCombo->setCurrentIndex(m_current);
    Fill(sizeCombo);
}

void MediaTypeGroups::Fill(QComboBox *sizeCombo) const
{
    sizeCombo->clear();
    // An out-of-range current group leaves the size combo empty.
    if (!HasGroup(m_current))
        return;
    for (const MediaTypePtr &t : m_groups[size_t(m_current)])
        sizeCombo->addItem(QString::fromUtf8(t->GetName().c_str())); // up to the first zero byte
    sizeCombo->setCurrentIndex(m_chosen[size_t(m_current)]);
}

void MediaTypeGroups::SelectGroup(int index, QComboBox *sizeCombo)
{
    // Stored even when past the last group; Fill then leaves the size combo empty and Chosen
    // returns nothing.
    m_current = index;
    if (index < 0) {
        sizeCombo->clear();
        return;
    }
    Fill(sizeCombo);
}

bool MediaTypeGroups::Choose(int index)
{
    if (!HasGroup(m_current) || index < 0)
        return false;
    // The index is not checked against the group's size; Chosen returns an empty pointer when it
    // is out of range.
    m_chosen[size_t(m_current)] = index;
    return true;
}

MediaTypePtr MediaTypeGroups::Chosen() const
{
    if (!HasGroup(m_current))
        return {};
    const MediaTypeList &group = m_groups[size_t(m_current)];
    const int i = m_chosen[size_t(m_current)];
    return i >= 0 && size_t(i) < group.size() ? group[size_t(i)] : MediaTypePtr();
}
