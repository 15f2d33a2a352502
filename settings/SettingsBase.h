#pragma once
// One section element of one settings file ("global", "general", "h264"),
// seen as a flat set of keys plus keyed lists and value lists: binding to a
// file, load, reload, save and copy, typed reads that write their default
// when the key is missing, and the "customised" flag that records whether a
// customising write changed a stored text since the last load or save.
//
// All document work goes to the one XMLManager, so sections of one file
// share one parsed document. Locking: every operation takes StoreMutex();
// the members below are guarded by it. Node threads read sections while the
// main thread writes them. Node handles (GetValueNode, GetValue2) point into
// the shared document: hold StoreMutex() while using them.

#include "settings/XMLManager.h"
#include "settings/XmlValue.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace settings {

class SettingsBase
{
public:
    SettingsBase();
    virtual ~SettingsBase();

    virtual void Init(const QString &path, const std::string &section);
    virtual void Load();
    // Rereads the whole file from disk, for every section that shares it.
    virtual void ReLoad();
    // Writes the whole file (all its sections) and clears the customised
    // flag; false (logged) when the write failed, the flag then stays set.
    virtual bool Save();
    // Clears the customised flag after the owner wrote this section's file.
    void MarkSaved();

    // The key's text; a missing key element is created empty.
    virtual std::string GetItemContent(const std::string &key);
    // True and the text when the key element exists and holds a child node.
    virtual bool GetItemContent(std::string &out, const std::string &key);
    // Customising write: marks the section customised when the text changes.
    virtual void SetItemContent(const std::string &key, const std::string &text);
    virtual void SetItemContentNoCustomize(const std::string &key, const std::string &text);

    // Keyed lists: the item of list/item whose keyTag child holds key.
    virtual std::string GetValue(const std::string &list, const std::string &item,
                                 const std::string &keyTag, const std::string &key,
                                 const std::string &field);
    virtual std::shared_ptr<pugi::xml_node> GetValueNode(const std::string &list,
                                                         const std::string &item,
                                                         const std::string &keyTag,
                                                         const std::string &key);
    virtual std::shared_ptr<pugi::xml_node> GetValueNode(pugi::xml_node node,
                                                         const std::string &list,
                                                         const std::string &item,
                                                         const std::string &keyTag,
                                                         const std::string &key);
    // Field of the item matching key2 inside the item matching key.
    virtual std::string GetValue2(const std::string &list, const std::string &item,
                                  const std::string &keyTag, const std::string &key,
                                  const std::string &list2, const std::string &item2,
                                  const std::string &keyTag2, const std::string &key2,
                                  const std::string &field);
    // Every list2/item2 inside the item matching key.
    virtual std::shared_ptr<pugi::xpath_node_set> GetValue2(const std::string &list,
                                                            const std::string &item,
                                                            const std::string &keyTag,
                                                            const std::string &key,
                                                            const std::string &list2,
                                                            const std::string &item2);
    // The item matching key2 inside the item matching key.
    virtual std::shared_ptr<pugi::xml_node> GetValue2(const std::string &list,
                                                      const std::string &item,
                                                      const std::string &keyTag,
                                                      const std::string &key,
                                                      const std::string &list2,
                                                      const std::string &item2,
                                                      const std::string &keyTag2,
                                                      const std::string &key2);
    virtual void SetValue(const std::string &list, const std::string &item,
                          const std::string &keyTag, const std::string &key,
                          const std::string &field, const std::string &value);
    // This section's element becomes a deep copy of other's; the file is
    // written at once and the section marked customised.
    virtual void Copy(SettingsBase &other);
    virtual std::string GetXmlVersion();
    virtual bool IsCustomized();
    virtual void SetCustomized();

    // A value for this run only (a command-line option): reads of key see
    // text, saves keep writing the stored text, so the user's value is
    // untouched even if the run is killed. A later write of key replaces
    // the stored text and ends the override.
    void SetRunOverride(const std::string &key, const std::string &text);
    // A temporary value that lasts until ClearRunOverride (the audio test's
    // rates): reads of key see text, saves keep writing the stored text, and
    // a write meanwhile changes the stored text only, so a value the user
    // saves during it is kept while every reader goes on seeing text.
    void SetTransientOverride(const std::string &key, const std::string &text);
    // Ends either kind; reads see the stored text again.
    void ClearRunOverride(const std::string &key);

    // The text of /settings/version (created empty when missing).
    std::string GetVersion();
    std::vector<std::string> GetValuesList(const std::string &list, const std::string &tag);
    void SetValuesList(const std::string &list, const std::string &tag,
                       const std::vector<std::string> &values);

    // Typed read: a present text converts with 0 (false, 0.0) as fallback; a
    // missing key (or one without text) gets def written and returned.
    template <class T>
    T GetItemValue(const std::string &key, T def);
    XmlValue GetItemValue(const std::string &key);
    void SetItemValue(const std::string &key, const XmlValue &value);

    const QString &FilePath() const { return filePath; }
    const std::string &SectionName() const { return sectionName; }

    static XMLManager m_xmlmanager;

protected:
    QString filePath;          // guarded by StoreMutex()
    std::string sectionName;   // guarded by StoreMutex()
    XmlDocument document;      // guarded by StoreMutex()
    std::string xmlVersion;    // guarded by StoreMutex()
    bool customized = false;   // guarded by StoreMutex()
    struct Override {
        std::string text;
        bool endsOnWrite; // a run override; a transient one outlives writes
    };
    std::map<std::string, Override> runOverrides; // guarded by StoreMutex()

private:
    // A write of key ends its run override; a transient one stays.
    void WriteThroughOverride(const std::string &key);
};

template <class T>
T SettingsBase::GetItemValue(const std::string &key, T def)
{
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int> ||
                      std::is_same_v<T, unsigned int> || std::is_same_v<T, double>,
                  "settings are read as bool, int, unsigned int or double");
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    std::string text;
    if (GetItemContent(text, key)) {
        const XmlValue value(text);
        if constexpr (std::is_same_v<T, bool>)
            return value.ToBool(false);
        else if constexpr (std::is_same_v<T, int>)
            return int(value.ToInt(0));
        else if constexpr (std::is_same_v<T, unsigned int>)
            return (unsigned int)(value.ToUInt(0));
        else
            return double(value.ToFloat(0));
    }
    XmlValue value;
    if constexpr (std::is_same_v<T, bool>)
        value.FromBool(def);
    else if constexpr (std::is_same_v<T, int>)
        value.FromInt(def);
    else if constexpr (std::is_same_v<T, unsigned int>)
        value.FromUInt(def);
    else
        value.FromFloat(def);
    SetItemContent(key, value.Text());
    return def;
}

// The handle through which sections are passed around: shared ownership,
// copied by value; the section goes with its last handle.
template <class T>
using SettingsHandler = std::shared_ptr<T>;

} // namespace settings
