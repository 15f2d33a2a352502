/*
 * Checks how decklinkapi::LoadLibrary opens the simulated DeckLink plug-in. An absolute path
 * loads, and its entry gives an iterator whose first card the plug-in names. Relative paths,
 * missing files, a library without the entry, and files or folders others can write are refused
 * with an error whose start each case checks. The plug-in's own control entry scripts the cards it
 * reports.
 */
#include "platform/DeckLinkLoader.h"

#include "platform/SimulatedDeckLink.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const char *const kPlugin = QuillonSimDeckLinkPlugin();

std::string ModelOfFirstCard(IDeckLinkIterator *it)
{
    IDeckLink *card = nullptr;
    if (it->Next(&card) != S_OK)
        return "<none>";
    CFStringRef name = nullptr;
    card->GetModelName(&name);
    char buf[64] = {};
    CFStringGetCString(name, buf, sizeof buf, kCFStringEncodingASCII);
    CFRelease(name);
    card->Release();
    return buf;
}

// A private folder for copies of the plug-in.
class TempDir
{
public:
    TempDir()
    {
        char tmpl[] = "/tmp/decklink-loader-XXXXXX";
        // mkdtemp fills in the X's in place and creates the folder for the owner only.
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

} // namespace

TEST(DeckLinkLoader, LoadsThePluginByPathAndRefusesWhatOthersCouldPlant)
{
    struct Case
    {
        const char *name;
        std::string path;
        const char *error; // start of the refusal, null when the entry is found
    };
    TempDir tmp;
    const std::string open = tmp.path + "/open";
    fs::create_directory(open);
    // A folder any user may write, so the loader must refuse lib.so inside it, whatever the file's
    // own bits.
    fs::permissions(open, fs::perms::all); // 0777, no sticky bit
    fs::copy_file(kPlugin, open + "/lib.so");
    fs::copy_file(kPlugin, tmp.path + "/writable.so");
    // Only the file gains others' write bit; its folder stays private.
    fs::permissions(tmp.path + "/writable.so", fs::perms::others_write, fs::perm_options::add);
    // libm is a library that exists but lacks QuillonCreateDeckLinkIterator.
    const Case cases[] = {
        {"the plug-in by path", kPlugin, nullptr},
        {"a relative name", "libquillon-decklink.so", "refused a library path that is not absolute"},
        {"a relative path", "./plugins/x.so", "refused a library path that is not absolute"},
        {"missing library", tmp.path + "/none.so", "no library at "},
        {"missing entry", "/lib/x86_64-linux-gnu/libm.so.6", "no entry QuillonCreateDeckLinkIterator"},
        {"folder others can write", open + "/lib.so", "refused a library others can replace, writable by others"},
        {"file others can write", tmp.path + "/writable.so", "refused a library others can replace, writable by others"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        decklinkapi::SLoadResult r = decklinkapi::LoadLibrary(c.path);
        if (!c.error) {
            ASSERT_NE(nullptr, r.entry) << r.error;
            IDeckLinkIterator *it = r.entry();
            ASSERT_NE(nullptr, it);
            EXPECT_EQ("Simulated Card", ModelOfFirstCard(it)) << "unscripted, the plug-in offers one card";
            it->Release();
        } else {
            EXPECT_EQ(nullptr, r.entry);
            // rfind from position 0 returns 0 only when the error starts with the expected text.
            EXPECT_EQ(0u, r.error.rfind(c.error, 0)) << r.error;
        }
    }
}

TEST(DeckLinkLoader, PluginIsScriptedThroughItsControlEntry)
{
    decklinkapi::SLoadResult r = decklinkapi::LoadLibrary(kPlugin);
    ASSERT_NE(nullptr, r.handle) << r.error;
    typedef simdecklink::CSimulator *(*Control)();
    // Looked up through the loader's own handle, so the script reaches the very plug-in whose
    // entry is called next.
    auto control = reinterpret_cast<Control>(dlsym(r.handle, "QuillonSimulatedDeckLinkControl"));
    ASSERT_NE(nullptr, control);
    simdecklink::SCardScript s;
    s.model = "Scripted";
    // One scripted card replaces the default one, and a fresh iterator reports it.
    control()->SetCards({s});
    IDeckLinkIterator *it = r.entry();
    EXPECT_EQ("Scripted", ModelOfFirstCard(it));
    it->Release();
}

// The entry is looked up once per process, so each of these runs in a child.
TEST(DeckLinkLoaderDeathTest, FirstUseFindsTheLibraryOnce)
{
    // Every check of the first-use lookup runs in a forked child of its own, since the lookup
    // happens once per process. The first child shows this: after a library was found, pointing
    // the variable at a missing path still yields an iterator. The third child also expects the
    // refusal text on its error output.
    EXPECT_EXIT(
        {
            setenv(decklinkapi::kLibraryEnv, kPlugin, 1);
            IDeckLinkIterator *it = CreateDeckLinkIteratorInstance();
            const bool found = it && ModelOfFirstCard(it) == "Simulated Card";
            setenv(decklinkapi::kLibraryEnv, "/nowhere/lib.so", 1);
            IDeckLinkIterator *again = CreateDeckLinkIteratorInstance();
            std::_Exit(found && again ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv(decklinkapi::kLibraryEnv, "/nowhere/lib.so", 1);
            std::_Exit(CreateDeckLinkIteratorInstance() == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "") << "without a library the entry gives null (driver missing)";
    EXPECT_EXIT(
        {
            setenv(decklinkapi::kLibraryEnv, "relative/lib.so", 1);
            std::_Exit(CreateDeckLinkIteratorInstance() == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "refused a library path that is not absolute");
    EXPECT_EXIT(
        {
            unsetenv(decklinkapi::kLibraryEnv);
            std::_Exit(CreateDeckLinkIteratorInstance() == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "") << "the program's lib folder holds no library: no card";
}
