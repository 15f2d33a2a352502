#pragma once
// The one process-wide cache of parsed settings documents, keyed by file
// path, and the element-path operations on them: single keys
// (/settings/section/key), keyed lists (/settings/section/list/item with a
// key-tag child), value lists (/settings/section/list/tag), whole-section
// copies, loading and saving.
//
// Locking: every operation takes the store-wide recursive lock
// (StoreMutex()), which also guards every document in the cache. Node
// threads read settings while the main thread writes, and reads can create
// elements, so no document is touched without it. Nodes handed out
// (FindValueFromList) point into a cached document; callers that keep using
// them hold StoreMutex() meanwhile.
//
// Saving is atomic (a temporary file renamed over the old one, only after
// every write succeeded), and a file that cannot be parsed, or is nested
// deeper than kMaxDepth, is kept aside as "<file>.bak" (or the first free
// "<file>.bak.N") before anything can overwrite it; a file that could not be
// kept aside is never overwritten.

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace settings {

using XmlDocument = std::shared_ptr<pugi::xml_document>;

// The settings store's one lock: every document and section operation runs
// under it. Recursive, because section operations call manager operations.
// Outermost lock of the store; SecretStore's own lock nests inside it.
std::recursive_mutex &StoreMutex();

class XMLManager
{
public:
    static const std::string root_tag; // "settings"
    // Deeper documents are refused when read: no settings file comes close.
    static constexpr size_t kMaxDepth = 256;
    // Backups of one file: "<file>.bak" and "<file>.bak.1" to ".bak.<this>".
    static constexpr int kMaxBackups = 20;

    XMLManager();
    virtual ~XMLManager();

    // The cached document of path, read from the file when the document is
    // still empty or reload is true; makes sure /settings/section exists.
    virtual XmlDocument Load(const QString &path, const std::string &section, bool reload);
    // True and the text of /settings/section/key when the element has a first
    // child node; false otherwise. Creates nothing.
    virtual bool GetValue(std::string &out, const XmlDocument &document,
                          const std::string &section, const std::string &key);
    // The key's text; creates the key element with an empty text when missing.
    virtual std::string GetValue(const XmlDocument &document, const std::string &section,
                                 const std::string &key);
    virtual void SetValue(const XmlDocument &document, const std::string &section,
                          const std::string &key, const std::string &value);
    // Writes the cached document of path to its file; false when the write
    // failed (logged) or the file's unreadable content could not be kept
    // aside; the old file then stays as it was. Nothing is written for a
    // path never loaded.
    virtual bool Save(const QString &path);
    // Replaces the destination section by a deep copy of the source section
    // and writes the destination file at once.
    virtual XmlDocument Copy(const QString &destinationPath, const std::string &destinationSection,
                             const QString &sourcePath, const std::string &sourceSection);

    // The first item of /settings/section/list/item whose keyTag child's text
    // equals key. The key is bound as a value, never pasted into the query,
    // so any text (apostrophes included) is looked up safely.
    pugi::xml_node FindValueFromList(const XmlDocument &document, const std::string &section,
                                     const std::string &list, const std::string &item,
                                     const std::string &keyTag, const std::string &key);
    // The same below node: ./list/item[keyTag = key].
    static pugi::xml_node FindItemBelow(pugi::xml_node node, const std::string &list,
                                        const std::string &item, const std::string &keyTag,
                                        const std::string &key);
    void SetValueInList(const XmlDocument &document, const std::string &section,
                        const std::string &list, const std::string &item,
                        const std::string &keyTag, const std::string &key,
                        const std::string &field, const std::string &value);
    std::vector<std::string> GetTagValuesList(const XmlDocument &document,
                                              const std::string &section,
                                              const std::string &list, const std::string &tag);
    void SetTagValuesList(const XmlDocument &document, const std::string &section,
                          const std::string &list, const std::string &tag,
                          const std::vector<std::string> &values);

    static void CreateXML(const XmlDocument &document);
    // Appends to dest a deep copy of every child of src (names, values,
    // attributes), without recursion.
    static void CopyNodes(pugi::xml_node dest, pugi::xml_node src);
    bool FindNodeValue(const XmlDocument &document, const std::string &section,
                       const std::string &key, pugi::xml_node &out);
    void FindOrCreateNodeValue(const XmlDocument &document, const std::string &section,
                               const std::string &key, pugi::xml_node &out);
    static void FindOrCreateNodeValue(pugi::xml_node node, const std::string &name,
                                      pugi::xml_node &out);

    // The bytes Save writes for a document: declaration, tab indentation,
    // no self-closing elements, UTF-8 without byte-order mark.
    static std::string Serialize(const pugi::xml_document &document);

    // Test seam: called after the new content is written to the temporary
    // file and before it replaces the old one (a crash there must leave the
    // old file whole). Null in the program.
    static void SetBeforeCommitHook(void (*hook)());

    // Keeps bytes (the content of path that is about to be replaced or
    // ignored) in the first free backup name of path, mode 0600 (an old
    // file may hold secrets); an older backup is never replaced, and one
    // with the same content is reused. The backup's path, or empty (logged).
    static QString KeepAside(const QString &path, const QByteArray &bytes);
    // Depth of the deepest node below root (its children are at 1); stops
    // counting once past limit.
    static size_t Depth(const pugi::xml_node &root, size_t limit);

private:
    // Reads path into document; a file that exists but does not parse or
    // is too deep is kept aside and the document is left empty. False when
    // it could not be kept aside.
    static bool ReadFile(const QString &path, pugi::xml_document &document);

    std::map<QString, XmlDocument> documents; // guarded by StoreMutex()
    // Paths whose unreadable file could not be kept aside; never saved.
    std::set<QString> notKeptAside;           // guarded by StoreMutex()
};

} // namespace settings
