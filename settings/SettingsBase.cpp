/*
 * Each operation takes StoreMutex() and passes this section's document, section name or path to
 * the one static XMLManager. Single-key reads look in runOverrides before the document. Single-key
 * writes first drop a run override (a transient one stays), then change the stored text. The
 * customised flag rises on a changing SetItemContent, on Copy and on SetCustomized. It falls on
 * Load, ReLoad, a successful Save and MarkSaved. Init must come before Load.
 */
#include "settings/SettingsBase.h"

namespace settings {

XMLManager SettingsBase::m_xmlmanager;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

SettingsBase::SettingsBase() = default;
SettingsBase::~SettingsBase() = default;

void SettingsBase::Init(const QString &path, const std::string &section)
{
    Lock lock(StoreMutex());
    filePath = path;
    sectionName = section;
}

void SettingsBase::Load()
{
    Lock lock(StoreMutex());
    // With reload false the file is read only while the shared document is still empty, so a
    // second section of a loaded file reuses that tree, unsaved edits included.
    document = m_xmlmanager.Load(filePath, sectionName, false);
    // GetVersion locks again, which the recursive mutex allows, and may add an empty version
    // element without raising the flag.
    xmlVersion = GetVersion();
    customized = false;
}

void SettingsBase::ReLoad()
{
    Lock lock(StoreMutex());
    // The shared tree is refilled in place, so every section of this path sees the disk contents
    // and loses unsaved edits, yet only this section's flag falls.
    document = m_xmlmanager.Load(filePath, sectionName, true);
    xmlVersion = GetVersion();
    customized = false;
}

bool SettingsBase::Save()
{
    Lock lock(StoreMutex());
    // Writes every section of this path; a path with nothing loaded counts as success.
    if (!m_xmlmanager.Save(filePath))
        return false;
    customized = false;
    return true;
}

void SettingsBase::MarkSaved()
{
    Lock lock(StoreMutex());
    customized = false;
}

std::string SettingsBase::GetItemContent(const std::string &key)
{
    Lock lock(StoreMutex());
    auto found = runOverrides.find(key);
    if (found != runOverrides.end())
        return found->second.text;
    // This overload creates a missing key element with an empty text node, so a plain read can add
    // to the document.
    return m_xmlmanager.GetValue(document, sectionName, key);
}

bool SettingsBase::GetItemContent(std::string &out, const std::string &key)
{
    Lock lock(StoreMutex());
    auto found = runOverrides.find(key);
    if (found != runOverrides.end()) {
        out = found->second.text;
        return true;
    }
    // Creates nothing; false, with out unchanged, when the key element is missing or has no child.
    return m_xmlmanager.GetValue(out, document, sectionName, key);
}

void SettingsBase::SetItemContent(const std::string &key, const std::string &text)
{
    Lock lock(StoreMutex());
    WriteThroughOverride(key);
    // Compared with the stored text: an override is no change of the file.
    const std::string old = m_xmlmanager.GetValue(document, sectionName, key);
    m_xmlmanager.SetValue(document, sectionName, key, text);
    // Example: stored "1" with text "1" leaves the flag as it was, while text "2" raises it. A
    // missing key reads as "" above, so writing "" to it raises nothing.
    customized = customized || text != old;
}

void SettingsBase::SetItemContentNoCustomize(const std::string &key, const std::string &text)
{
    Lock lock(StoreMutex());
    WriteThroughOverride(key);
    m_xmlmanager.SetValue(document, sectionName, key, text);
}

void SettingsBase::SetRunOverride(const std::string &key, const std::string &text)
{
    Lock lock(StoreMutex());
    // Replaces an override of either kind; the document is unchanged, so Save keeps writing the
    // stored text.
    runOverrides[key] = Override{text, true};
}

void SettingsBase::SetTransientOverride(const std::string &key, const std::string &text)
{
    Lock lock(StoreMutex());
    runOverrides[key] = Override{text, false};
}

// No lock here: both callers already hold StoreMutex().
void SettingsBase::WriteThroughOverride(const std::string &key)
{
    auto found = runOverrides.find(key);
    if (found != runOverrides.end() && found->second.endsOnWrite)
        runOverrides.erase(found);
}

void SettingsBase::ClearRunOverride(const std::string &key)
{
    Lock lock(StoreMutex());
    runOverrides.erase(key);
}

std::string SettingsBase::GetValue(const std::string &list, const std::string &item,
                                   const std::string &keyTag, const std::string &key,
                                   const std::string &field)
{
    Lock lock(StoreMutex());
    pugi::xml_node node = m_xmlmanager.FindValueFromList(document, sectionName, list, item, keyTag, key);
    // A missing item is a null node, whose child is null with child_value "", so a missing item or
    // field reads as "". Overrides do not apply to lists.
    return node.child(field.c_str()).child_value();
}

std::shared_ptr<pugi::xml_node> SettingsBase::GetValueNode(const std::string &list,
                                                           const std::string &item,
                                                           const std::string &keyTag,
                                                           const std::string &key)
{
    Lock lock(StoreMutex());
    // Never a null pointer; a missing item is a null node inside it, tested by its bool
    // conversion.
    return std::make_shared<pugi::xml_node>(
        m_xmlmanager.FindValueFromList(document, sectionName, list, item, keyTag, key));
}

std::shared_ptr<pugi::xml_node> SettingsBase::GetValueNode(pugi::xml_node node,
                                                           const std::string &list,
                                                           const std::string &item,
                                                           const std::string &keyTag,
                                                           const std::string &key)
{
    Lock lock(StoreMutex());
    return std::make_shared<pugi::xml_node>(XMLManager::FindItemBelow(node, list, item, keyTag, key));
}

std::string SettingsBase::GetValue2(const std::string &list, const std::string &item,
                                    const std::string &keyTag, const std::string &key,
                                    const std::string &list2, const std::string &item2,
                                    const std::string &keyTag2, const std::string &key2,
                                    const std::string &field)
{
    Lock lock(StoreMutex());
    std::shared_ptr<pugi::xml_node> inner =
        GetValue2(list, item, keyTag, key, list2, item2, keyTag2, key2);
    return inner->child(field.c_str()).child_value();
}

std::shared_ptr<pugi::xpath_node_set> SettingsBase::GetValue2(const std::string &list,
                                                              const std::string &item,
                                                              const std::string &keyTag,
                                                              const std::string &key,
                                                              const std::string &list2,
                                                              const std::string &item2)
{
    Lock lock(StoreMutex());
    auto result = std::make_shared<pugi::xpath_node_set>();
    pugi::xml_node outer = m_xmlmanager.FindValueFromList(document, sectionName, list, item, keyTag, key);
    if (!outer)
        return result;
    const std::string query = "./" + list2 + "/" + item2;
    try {
        *result = outer.select_nodes(query.c_str());
    } catch (const pugi::xpath_exception &) {
        // names come from the program; an invalid one finds nothing
    }
    return result;
}

std::shared_ptr<pugi::xml_node> SettingsBase::GetValue2(const std::string &list,
                                                        const std::string &item,
                                                        const std::string &keyTag,
                                                        const std::string &key,
                                                        const std::string &list2,
                                                        const std::string &item2,
                                                        const std::string &keyTag2,
                                                        const std::string &key2)
{
    Lock lock(StoreMutex());
    pugi::xml_node outer = m_xmlmanager.FindValueFromList(document, sectionName, list, item, keyTag, key);
    return std::make_shared<pugi::xml_node>(
        XMLManager::FindItemBelow(outer, list2, item2, keyTag2, key2));
}

void SettingsBase::SetValue(const std::string &list, const std::string &item,
                            const std::string &keyTag, const std::string &key,
                            const std::string &field, const std::string &value)
{
    Lock lock(StoreMutex());
    // Creates the list, the item and its key child when no item matches; neither the flag nor any
    // override is touched.
    m_xmlmanager.SetValueInList(document, sectionName, list, item, keyTag, key, field, value);
}

void SettingsBase::Copy(SettingsBase &other)
{
    Lock lock(StoreMutex());
    document = m_xmlmanager.Copy(filePath, sectionName, other.filePath, other.sectionName);
    // Raised whatever the manager's write did, so the section counts as changed until Save or
    // MarkSaved.
    customized = true;
}

std::string SettingsBase::GetXmlVersion()
{
    Lock lock(StoreMutex());
    // Cached at the last Load or ReLoad; later edits of the version element are not seen here.
    return xmlVersion;
}

bool SettingsBase::IsCustomized()
{
    Lock lock(StoreMutex());
    return customized;
}

void SettingsBase::SetCustomized()
{
    Lock lock(StoreMutex());
    customized = true;
}

std::string SettingsBase::GetVersion()
{
    Lock lock(StoreMutex());
    pugi::xml_node root = document->child(XMLManager::root_tag.c_str());
    pugi::xml_node value;
    XMLManager::FindOrCreateNodeValue(root, "version", value);
    return value.value();
}

std::vector<std::string> SettingsBase::GetValuesList(const std::string &list, const std::string &tag)
{
    Lock lock(StoreMutex());
    return m_xmlmanager.GetTagValuesList(document, sectionName, list, tag);
}

void SettingsBase::SetValuesList(const std::string &list, const std::string &tag,
                                 const std::vector<std::string> &values)
{
    Lock lock(StoreMutex());
    // Rebuilds the list at the end of the section, e.g. values {"a","b"} give
    // <list><tag>a</tag><tag>b</tag></list>.
    m_xmlmanager.SetTagValuesList(document, sectionName, list, tag, values);
}

XmlValue SettingsBase::GetItemValue(const std::string &key)
{
    // Override-aware; a missing key is created empty, so the result wraps "" and no default.
    return XmlValue(GetItemContent(key));
}

void SettingsBase::SetItemValue(const std::string &key, const XmlValue &value)
{
    SetItemContent(key, value.Text());
}

} // namespace settings
