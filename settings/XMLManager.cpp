/*
 * Keeps one parsed pugixml document per file path, shared by every section bound to that path, and
 * does all reading, querying, editing, copying and saving of them under StoreMutex(). Load parses
 * a file on first use or on reload. Content that cannot be parsed, or is nested too deep, is
 * emptied once a copy is kept aside. A path whose copy could not be written is held in
 * notKeptAside, and Save refuses it until a later read succeeds. A key is an element under
 * /settings/<section> whose value is its first child node; keyed list items are found by XPath
 * with the key as a variable.
 */
#include "settings/XMLManager.h"

#include "Control/DebugLog.h"
#include "Control/SafeFile.h"

#include <QFile>

#include <algorithm>
#include <atomic>

namespace settings {

const std::string XMLManager::root_tag = "settings";

namespace {

// Loaded by each Save and handed to WriteFileReplacing; null unless SetBeforeCommitHook stored
// one, and atomic so any thread may set it.
std::atomic<void (*)()> g_beforeCommitHook{nullptr};

// Collects pugixml's output into one string so the file is written in a single replace.
class StringWriter : public pugi::xml_writer
{
public:
    void write(const void *data, size_t size) override
    {
        text.append(static_cast<const char *>(data), size);
    }
    std::string text;
};

std::string SectionPath(const std::string &section)
{
    return "/" + XMLManager::root_tag + "/" + section;
}

// Only space, tab, CR and LF count as blank, so an empty or blank file loads as an empty document
// and is never kept aside.
bool HasContent(const QByteArray &bytes)
{
    for (char c : bytes)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return true;
    return false;
}

// The first item of ./list/item below base whose keyTag child has the text
// key. Names come from the program; the key is an XPath variable.
pugi::xml_node QueryItem(const pugi::xml_node &base, const std::string &prefix,
                         const std::string &list, const std::string &item,
                         const std::string &keyTag, const std::string &key)
{
    pugi::xpath_variable_set vars;
    vars.set("key", key.c_str());
    // The key enters as $key, so quotes or brackets in it are compared as plain text, while the
    // names are spliced in. Example: prefix "/settings/general/", list "cams", item "cam" and
    // keyTag "id" give "/settings/general/cams/cam[id = $key]".
    const std::string query = prefix + list + "/" + item + "[" + keyTag + " = $key]";
    try {
        pugi::xpath_query compiled(query.c_str(), &vars);
        // Also covers pugixml builds that report a bad query through the object instead of
        // throwing.
        if (!compiled)
            return {};
        // The first match in document order, or a null node when nothing matches.
        return compiled.evaluate_node(base).node();
    } catch (const pugi::xpath_exception &e) {
        DebugLog("XMLManager: bad list query %s: %s", query, e.what());
        return {};
    }
}

} // namespace

std::recursive_mutex &StoreMutex()
{
    // A function-local static is built on first use, thread-safely, so static members such as the
    // shared XMLManager can lock it at any point of start-up. It is recursive because locked
    // methods call each other.
    static std::recursive_mutex mutex;
    return mutex;
}

XMLManager::XMLManager() = default;
XMLManager::~XMLManager() = default;

void XMLManager::SetBeforeCommitHook(void (*hook)())
{
    g_beforeCommitHook = hook;
}

// Tries path.bak, then path.bak.1 up to path.bak.kMaxBackups. Example: when .bak and .bak.1 exist
// with other content, the bytes go to .bak.2. A file already holding the same bytes is reused. A
// failed write at the first free name ends the search with an empty result.
QString XMLManager::KeepAside(const QString &path, const QByteArray &bytes)
{
    for (int n = 0; n <= kMaxBackups; ++n) {
        const QString backup = n == 0 ? path + ".bak" : path + ".bak." + QString::number(n);
        QFile existing(backup);
        if (existing.exists()) {
            // The same content kept by an earlier start needs no second copy.
            if (existing.size() == bytes.size() && existing.open(QIODevice::ReadOnly) &&
                existing.readAll() == bytes)
                return backup;
            continue;
        }
        QString error;
        // Mode 0600: read and write for the owner only.
        if (WriteFileReplacing(backup, bytes, 0600, &error))
            return backup;
        DebugLog("XMLManager: cannot write %s: %s", backup, error);
        return {};
    }
    // All kMaxBackups + 1 names hold other content, so nothing more is added.
    DebugLog("XMLManager: %s already has %d backups; not adding another", path, kMaxBackups + 1);
    return {};
}

// Walks the tree in preorder with a loop and a depth counter instead of recursion, so a very deep
// document cannot exhaust the stack. Every node kind counts, text included:
// <settings><a>x</a></settings> gives settings 1, a 2 and x 3, so the result is 3. Once deepest
// passes limit the walk stops, returning limit + 1.
size_t XMLManager::Depth(const pugi::xml_node &root, size_t limit)
{
    size_t depth = 0, deepest = 0;
    pugi::xml_node node = root.first_child();
    if (node)
        depth = 1;
    while (node) {
        deepest = std::max(deepest, depth);
        if (deepest > limit)
            return deepest;
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling, one depth level per step, never
        // above root.
        while (node && node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        node = node == root ? pugi::xml_node() : node.next_sibling();
    }
    return deepest;
}

bool XMLManager::ReadFile(const QString &path, pugi::xml_document &document)
{
    // The same object is refilled, so every section holding it sees the new content; each failure
    // below leaves it empty.
    document.reset();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // a missing file loads as an empty document
    const QByteArray bytes = file.readAll();
    file.close();
    if (!HasContent(bytes))
        return true;
    const pugi::xml_parse_result result =
        document.load_buffer(bytes.constData(), size_t(bytes.size()),
                             pugi::parse_default | pugi::parse_comments);
    QString why;
    if (!result)
        why = QStringLiteral("cannot parse %1 (%2 at offset %3)")
                  .arg(path, QString::fromUtf8(result.description()))
                  .arg(qlonglong(result.offset));
    else if (Depth(document, kMaxDepth) > kMaxDepth)
        // Saving such a document would take space growing with the square
        // of its depth (one tab per level on every line).
        why = QStringLiteral("%1 is nested deeper than %2 levels").arg(path).arg(kMaxDepth);
    if (why.isEmpty())
        return true;
    // Keep the unreadable file aside: the next save would otherwise replace
    // the user's settings with defaults without a trace.
    document.reset();
    const QString backup = KeepAside(path, bytes);
    if (backup.isEmpty()) {
        // False makes Load record the path in notKeptAside, which blocks every Save of it.
        DebugLog("XMLManager: %s; could not keep it aside, so it will not be overwritten", why);
        return false;
    }
    DebugLog("XMLManager: %s; kept aside as %s", why, backup);
    // The emptied document makes Load add the root and this section, so defaults follow.
    return true;
}

XmlDocument XMLManager::Load(const QString &path, const std::string &section, bool reload)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    // operator[] makes an empty entry on a path's first use.
    XmlDocument &entry = documents[path];
    if (!entry)
        entry = std::make_shared<pugi::xml_document>();
    // An empty tree is read again even without reload, so every Load of any section retries a
    // missing or blank file.
    if (!entry->first_child() || reload) {
        // Every read updates notKeptAside: a later good read of the path lifts the block on Save.
        if (ReadFile(path, *entry))
            notKeptAside.erase(path);
        else
            notKeptAside.insert(path);
    }
    // Example: for section "general" an empty document becomes <settings><general/></settings>; a
    // root that is already present gains the section at its end.
    if (!entry->first_element_by_path((SectionPath(section)).c_str())) {
        CreateXML(entry);
        entry->child(root_tag.c_str()).append_child(section.c_str());
    }
    return entry;
}

bool XMLManager::GetValue(std::string &out, const XmlDocument &document,
                          const std::string &section, const std::string &key)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    pugi::xml_node value;
    if (!FindNodeValue(document, section, key, value))
        return false;
    // The first child's value: the text of a text node, or "" when that child is an element, which
    // still returns true.
    out = value.value();
    return true;
}

std::string XMLManager::GetValue(const XmlDocument &document, const std::string &section,
                                 const std::string &key)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    pugi::xml_node value;
    FindOrCreateNodeValue(document, section, key, value);
    return value.value();
}

void XMLManager::SetValue(const XmlDocument &document, const std::string &section,
                          const std::string &key, const std::string &value)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    pugi::xml_node node;
    FindOrCreateNodeValue(document, section, key, node);
    node.set_value(value.c_str());
}

std::string XMLManager::Serialize(const pugi::xml_document &document)
{
    StringWriter writer;
    // Tab indentation, UTF-8 output, and <a></a> instead of <a/> for empty elements.
    document.save(writer, "\t", pugi::format_indent | pugi::format_no_empty_element_tags,
                  pugi::encoding_utf8);
    return writer.text;
}

bool XMLManager::Save(const QString &path)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    auto found = documents.find(path);
    if (found == documents.end() || !found->second)
        return true;
    // The unreadable file on disk is the only copy of that content, so it is not replaced.
    if (notKeptAside.count(path)) {
        DebugLog("XMLManager: cannot write %s: its unreadable content was not kept aside", path);
        return false;
    }
    const std::string bytes = Serialize(*found->second);
    // A temporary file beside the target, renamed over the old one only when
    // every byte is written: a crash or a full disk keeps the old file.
    QString error;
    if (!WriteFileReplacing(path, QByteArray::fromStdString(bytes), kKeepFileMode, &error,
                            g_beforeCommitHook.load())) {
        DebugLog("XMLManager: cannot write %s: %s", path, error);
        return false;
    }
    return true;
}

XmlDocument XMLManager::Copy(const QString &destinationPath, const std::string &destinationSection,
                             const QString &sourcePath, const std::string &sourceSection)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    // Neither load rereads a tree that is already filled, so pending edits take part in the copy.
    XmlDocument destination = Load(destinationPath, destinationSection, false);
    XmlDocument source = Load(sourcePath, sourceSection, false);
    // A section copied onto itself would be removed before it is read.
    if (destination == source && destinationSection == sourceSection) {
        Save(destinationPath);
        return destination;
    }
    pugi::xml_node root = destination->child(root_tag.c_str());
    pugi::xml_node sourceNode = source->first_element_by_path(SectionPath(sourceSection).c_str());
    // Removes the first element named after the destination section, then appends the copy at the
    // end of the root.
    root.remove_child(destinationSection.c_str());
    pugi::xml_node copy = root.append_child(sourceNode.name());
    CopyNodes(copy, sourceNode);
    Save(destinationPath);
    return destination;
}

pugi::xml_node XMLManager::FindValueFromList(const XmlDocument &document,
                                             const std::string &section,
                                             const std::string &list, const std::string &item,
                                             const std::string &keyTag, const std::string &key)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    return QueryItem(*document, SectionPath(section) + "/", list, item, keyTag, key);
}

pugi::xml_node XMLManager::FindItemBelow(pugi::xml_node node, const std::string &list,
                                         const std::string &item, const std::string &keyTag,
                                         const std::string &key)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    if (!node)
        return {};
    return QueryItem(node, "./", list, item, keyTag, key);
}

void XMLManager::SetValueInList(const XmlDocument &document, const std::string &section,
                                const std::string &list, const std::string &item,
                                const std::string &keyTag, const std::string &key,
                                const std::string &field, const std::string &value)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    // Example: with no cam whose id is "7", a <cam><id>7</id></cam> is appended to the first cams
    // list, or to a new one at the section's end, and field is then set on it.
    pugi::xml_node itemNode = FindValueFromList(document, section, list, item, keyTag, key);
    if (!itemNode) {
        pugi::xml_node sectionNode = document->first_element_by_path(SectionPath(section).c_str());
        pugi::xml_node listNode =
            document->first_element_by_path((SectionPath(section) + "/" + list).c_str());
        if (!listNode)
            listNode = sectionNode.append_child(list.c_str());
        itemNode = listNode.append_child(item.c_str());
        pugi::xml_node keyValue;
        FindOrCreateNodeValue(itemNode, keyTag, keyValue);
        keyValue.set_value(key.c_str());
    }
    pugi::xml_node fieldValue;
    FindOrCreateNodeValue(itemNode, field, fieldValue);
    // The field element is created when missing; only its first child's value is replaced.
    fieldValue.set_value(value.c_str());
}

std::vector<std::string> XMLManager::GetTagValuesList(const XmlDocument &document,
                                                      const std::string &section,
                                                      const std::string &list,
                                                      const std::string &tag)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    std::vector<std::string> values;
    const std::string query = SectionPath(section) + "/" + list + "/" + tag;
    try {
        // child_value is a tag's text, or "" for an empty tag; results keep document order.
        for (const pugi::xpath_node &match : document->select_nodes(query.c_str()))
            values.emplace_back(match.node().child_value());
    } catch (const pugi::xpath_exception &e) {
        // A bad query logs and yields an empty list.
        DebugLog("XMLManager: bad list query %s: %s", query, e.what());
    }
    return values;
}

void XMLManager::SetTagValuesList(const XmlDocument &document, const std::string &section,
                                  const std::string &list, const std::string &tag,
                                  const std::vector<std::string> &values)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    pugi::xml_node sectionNode = document->first_element_by_path(SectionPath(section).c_str());
    // Only the first element named list goes, and the rebuilt one lands at the section's end.
    sectionNode.remove_child(list.c_str());
    pugi::xml_node listNode = sectionNode.append_child(list.c_str());
    for (const std::string &value : values)
        listNode.append_child(tag.c_str()).append_child(pugi::node_pcdata).set_value(value.c_str());
}

void XMLManager::CreateXML(const XmlDocument &document)
{
    if (!document->child(root_tag.c_str()))
        document->append_child(root_tag.c_str());
}

// Copies src's subtree into dest without recursion: node types, names, values and attributes, with
// parent kept at the destination twin of current's parent. Example: src <a><b/>x</a> gives dest
// the children b and x, in that order.
void XMLManager::CopyNodes(pugi::xml_node dest, pugi::xml_node src)
{
    pugi::xml_node current = src.first_child();
    pugi::xml_node parent = dest;
    // Climbing back to src ends the copy, so src itself is never duplicated.
    while (current && current != src) {
        pugi::xml_node copy = parent.append_child(current.type());
        copy.set_name(current.name());
        copy.set_value(current.value());
        for (const pugi::xml_attribute &attribute : current.attributes())
            copy.append_attribute(attribute.name()).set_value(attribute.value());
        if (current.first_child()) {
            parent = copy;
            current = current.first_child();
            continue;
        }
        // Climb until a node with a next sibling, moving the destination
        // parent up together with the source.
        while (current != src && !current.next_sibling()) {
            current = current.parent();
            parent = parent.parent();
        }
        if (current != src)
            current = current.next_sibling();
    }
}

bool XMLManager::FindNodeValue(const XmlDocument &document, const std::string &section,
                               const std::string &key, pugi::xml_node &out)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    pugi::xml_node keyNode =
        document->first_element_by_path((SectionPath(section) + "/" + key).c_str());
    // Only the first element of that name counts, and it must have a child node.
    if (!keyNode || !keyNode.first_child())
        return false;
    out = keyNode.first_child();
    return true;
}

void XMLManager::FindOrCreateNodeValue(const XmlDocument &document, const std::string &section,
                                       const std::string &key, pugi::xml_node &out)
{
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    // Needs the section element, which Load always adds.
    FindOrCreateNodeValue(document->first_element_by_path(SectionPath(section).c_str()), key, out);
}

void XMLManager::FindOrCreateNodeValue(pugi::xml_node node, const std::string &name,
                                       pugi::xml_node &out)
{
    pugi::xml_node element = node.child(name.c_str());
    if (!element)
        element = node.append_child(name.c_str());
    // An empty text node is added when the element has no child, so callers always get a node
    // whose value can be set.
    out = element.first_child();
    if (!out)
        out = element.append_child(pugi::node_pcdata);
}

} // namespace settings
