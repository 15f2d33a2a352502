// The include check of the layers: a folder may include its own layer and the
// layers below it (cmake/layers.txt), never one above; a program of its own
// includes no app/ and nothing includes it; sub-folders named on an "apart"
// line (the window families) never include each other. The whole source tree
// is checked, and the check itself is shown catching wrong includes on trees
// of its own.

#include "QuillonTestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The parsed layer file. Each plain line is one layer, numbered upward from 1 in file order, and
// top ends as the number of the last plain line. "apart" and "program" lines only fill their own
// lists and take no number.
struct Layers
{
    std::map<QString, int> layerOf; // folder -> line among the layers, 1 lowest
    std::set<QString> programs;     // own programs
    std::vector<QString> apart;     // sub-folders ("ui/main") that never include each other
    // The highest layer number read. Refusal treats the folder carrying it as the application, the
    // one layer a program may not include.
    int top = 0;
};

// Reads the file line by line and skips blank and '#' lines. On a file that cannot be opened it
// records a test failure and returns empty Layers with top 0, which the first test's ASSERT_GT
// then stops on.
Layers ReadLayers(const QString &file)
{
    Layers layers;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "cannot read " << file.toStdString();
        return layers;
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The line is trimmed and not empty, so the split always has a first word to test for the
        // two keywords.
        QStringList folders = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (folders.first() == QLatin1String("apart")) {
            folders.removeFirst();
            for (const QString &sub : folders)
                layers.apart.push_back(sub);
            continue;
        }
        if (folders.first() == QLatin1String("program")) {
            folders.removeFirst();
            for (const QString &p : folders)
                layers.programs.insert(p);
            continue;
        }
        // Numbers follow file order. With lines "Control", then "settings tools", then "app",
        // Control is 1, settings and tools are 2, app is 3 and top is 3. A folder named on two
        // lines keeps the later number.
        ++layers.top;
        for (const QString &folder : folders)
            layers.layerOf[folder] = layers.top;
    }
    return layers;
}

// Why from may not include to, or empty when it may.
QString Refusal(const Layers &layers, const QString &from, const QString &to)
{
    // A folder may always include itself, even a program.
    if (from == to)
        return {};
    // Checked before any layer lookup, so a program is refused as a target from every other
    // folder, layered or not.
    if (layers.programs.count(to))
        return to + QStringLiteral(" is a program of its own");
    const bool fromProgram = layers.programs.count(from) != 0;
    const auto toLayer = layers.layerOf.find(to);
    // A target with no layer, such as a test-support folder, is let through.
    if (toLayer == layers.layerOf.end())
        return {}; // not a source folder ("support/", a system header folder ...)
    // A program has no layer, so it is only kept from the top layer; every lower layer is open to
    // it.
    if (fromProgram)
        return toLayer->second == layers.top ? to + QStringLiteral(" is the application") : QString();
    const auto fromLayer = layers.layerOf.find(from);
    if (fromLayer == layers.layerOf.end())
        return {};
    // Only strictly higher is refused. Folders on one line share a number and may include each
    // other, which the "same layer side by side" case expects.
    if (toLayer->second > fromLayer->second)
        return to + QStringLiteral(" sits in a higher layer");
    return {};
}

// The sub-folder of an "apart" line that path ("ui/main/X.h", relative to
// the source root or to tests/) lies in, or empty.
QString ApartFolderOf(const Layers &layers, const QString &path)
{
    // The first matching family in file order wins. The appended '/' keeps "ui/main" from matching
    // a path under "ui/mainx/".
    for (const QString &sub : layers.apart)
        if (path.startsWith(sub + QLatin1Char('/')))
            return sub;
    return {};
}

// Every include of a folder that points where it may not, as
// "path:line: #include ... (why)". Source folders and their tests/ mirror
// are checked; a test folder counts as the folder it mirrors.
std::vector<std::string> WrongIncludes(const QString &root, const Layers &layers)
{
    // Matches only quoted includes whose path has a folder part. Group 1 is the whole path
    // ("ui/bar/X.h") and group 2 is its first folder ("ui"). Angle-bracket includes, plain names
    // like "LogCapture.h" and lines with text before the '#', such as a commented-out include,
    // never match.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"(([A-Za-z0-9_]+)/[^\"]*)\""));
    std::vector<std::string> wrong;
    std::vector<QString> folders;
    for (const auto &l : layers.layerOf)
        folders.push_back(l.first);
    // Program folders are walked too, though they carry no layer, so their includes reach
    // Refusal's program branch.
    folders.insert(folders.end(), layers.programs.begin(), layers.programs.end());
    for (const QString &folder : folders) {
        // Each folder is looked for in the tree and in its tests/ mirror, and a missing one is
        // skipped. That lets the same walk run on the small temporary trees of the second test.
        for (const QString &base : {root + QLatin1Char('/') + folder, root + QStringLiteral("/tests/") + folder}) {
            if (!QFileInfo(base).isDir())
                continue;
            const bool isTest = base.startsWith(root + QStringLiteral("/tests/"));
            // A test file's family is found relative to tests/, so tests/ui/sources/X.cpp counts
            // as ui/sources, like the source it mirrors.
            const QString mirrorRoot = isTest ? root + QStringLiteral("/tests") : root;
            QDirIterator it(base, {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.c")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
                    // A file that cannot be read is listed with the wrong includes, so it fails
                    // the check instead of going unchecked.
                    wrong.push_back(path.toStdString() + ": unreadable");
                    continue;
                }
                const QString family = ApartFolderOf(layers, QDir(mirrorRoot).relativeFilePath(path));
                int number = 0;
                while (!f.atEnd()) {
                    const QString line = QString::fromUtf8(f.readLine());
                    ++number;
                    const QRegularExpressionMatch m = include.match(line);
                    if (!m.hasMatch())
                        continue;
                    // Tests also see tests/ on the include path: "ui/X.h" may be
                    // the helper tests/ui/X.h, which is no source folder.
                    const QString included = m.captured(1);
                    const QString where = QStringLiteral("%1:%2: %3")
                                              .arg(QDir(root).relativeFilePath(path))
                                              .arg(number)
                                              .arg(line.trimmed());
                    // Checked before the test-helper exception: a helper of
                    // another family is that family's too.
                    const QString otherFamily = ApartFolderOf(layers, included);
                    // Only two different families clash. A family file including a folder outside
                    // every family, such as ui/UICommander.h, or an outside file including a
                    // family, goes on to the layer check.
                    if (!family.isEmpty() && !otherFamily.isEmpty() && otherFamily != family) {
                        wrong.push_back(QStringLiteral("%1 (%2 and %3 never include each other)")
                                            .arg(where, family, otherFamily)
                                            .toStdString());
                        // Skipping the later checks reports each include at most once.
                        continue;
                    }
                    // A test file's include that names no file under the root but one under tests/
                    // is a test helper and is skipped. For example, "ui/Screenshots.h" is skipped
                    // when only tests/ui/Screenshots.h exists.
                    if (isTest && !QFileInfo::exists(root + QLatin1Char('/') + included) &&
                        QFileInfo::exists(root + QStringLiteral("/tests/") + included))
                        continue;
                    // The walked folder is compared with the include's first path part, so a file
                    // nested deep below a layer folder is judged by the folder it was found under.
                    const QString why = Refusal(layers, folder, m.captured(2));
                    if (!why.isEmpty())
                        wrong.push_back(QStringLiteral("%1 (%2)").arg(where, why).toStdString());
                }
            }
        }
    }
    return wrong;
}

// Joins the messages one per line for the failure output.
std::string Lines(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &l : lines)
        all += l + '\n';
    return all;
}

const QString kSourceRoot = QuillonTestSourceDir();

// Fewer than two layers means the layer file was not read, or there is nothing to compare. With no
// apart line, ApartFolderOf always gives empty and the family check could never fire, so that is
// flagged too.
TEST(Layers, NoFolderIncludesAHigherLayer)
{
    const Layers layers = ReadLayers(kSourceRoot + QStringLiteral("/cmake/layers.txt"));
    ASSERT_GT(layers.top, 1);
    EXPECT_FALSE(layers.apart.empty()) << "the window families are named in cmake/layers.txt";
    const std::vector<std::string> wrong = WrongIncludes(kSourceRoot, layers);
    EXPECT_TRUE(wrong.empty()) << "includes that point up (see docs/layers.md):\n" << Lines(wrong);
}

// Each case builds a fresh temporary tree holding one file and checks it against the real layer
// file. The cases therefore rely on cmake/layers.txt naming these folders and families.
TEST(Layers, CheckRefusesEveryUpwardIncludeAndOnlyThose)
{
    const Layers layers = ReadLayers(kSourceRoot + QStringLiteral("/cmake/layers.txt"));
    struct Case
    {
        const char *name;
        const char *file;
        const char *text;
        bool refused;
    };
    const Case cases[] = {
        {"framework includes the application", "Control/Node.cpp", "#include \"app/GlobalCommander.h\"\n", true},
        {"framework includes settings", "Control/Node.h", "  #  include \"settings/GlobalKeys.h\"\n", true},
        {"settings include capture", "settings/Keys.cpp", "#include \"capture/Device.h\"\n", true},
        {"image library includes a node", "ImageProcessing/Kernel.cpp", "#include \"Commanders/Node.h\"\n", true},
        {"platform includes the windows", "platform/Screen.cpp", "#include \"ui/Window.h\"\n", true},
        {"nested node includes the application", "Commanders/video/Mixer.cpp", "#include \"app/Root.h\"\n", true},
        {"test of the framework includes the application", "tests/Control/NodeTest.cpp",
         "#include \"app/GlobalCommander.h\"\n", true},
        {"the application includes the crash reporter", "app/Main.cpp", "#include \"crashreporter/Dialog.h\"\n", true},
        {"the crash reporter includes the application", "crashreporter/Dialog.cpp", "#include \"app/Root.h\"\n",
         true},
        {"the toolkit includes the root", "toolkit/Button.cpp", "#include \"core/GlobalCommander.h\"\n", true},
        {"a node includes a widget", "Commanders/video/PreviewCommander.cpp", "#include \"toolkit/Label.h\"\n", true},
        {"the root includes the windows", "core/GlobalCommander.cpp", "#include \"ui/UICommander.h\"\n", true},
        {"a window includes the program", "ui/bar/ControlBar.cpp", "#include \"app/Application.h\"\n", true},
        {"crash capture includes a node", "crash/Handler.cpp", "#include \"Commanders/encoding/Sink.h\"\n", true},
        {"the main window includes the control bar", "ui/main/MainDialog.cpp", "#include \"ui/bar/ControlBar.h\"\n",
         true},
        {"the mixer includes the preferences", "ui/mixer/MixerWindow.h", "#include \"ui/preferences/Settings.h\"\n",
         true},
        {"a family's test includes another family", "tests/ui/sources/CameraDialogTest.cpp",
         "#include \"ui/dialogs/StreamDialog.h\"\n", true},
        {"a node includes the framework", "Commanders/video/Mixer.cpp", "#include \"Control/CommandTarget.h\"\n",
         false},
        {"a family includes its own", "ui/bar/ControlBar.cpp", "#include \"ui/bar/PreviewWindow.h\"\n", false},
        {"a family includes the UI root, the root and the toolkit", "ui/dialogs/StreamDialog.cpp",
         "#include \"ui/UICommander.h\"\n#include \"core/GlobalCommander.h\"\n#include \"toolkit/Button.h\"\n",
         false},
        {"the UI root includes every family", "ui/UICommander.cpp",
         "#include \"ui/main/MainDialog.h\"\n#include \"ui/bar/ControlBar.h\"\n", false},
        {"the program includes the windows and the root", "app/Main.cpp",
         "#include \"ui/UICommander.h\"\n#include \"core/GlobalCommander.h\"\n", false},
        {"same layer side by side", "tools/Helper.cpp", "#include \"platform/Keys.h\"\n", false},
        {"own folder", "settings/Keys.cpp", "#include \"settings/Keys.h\"\n", false},
        {"crash capture includes settings", "crash/Handler.cpp", "#include \"settings/GlobalKeys.h\"\n", false},
        {"the crash reporter includes the framework", "crashreporter/Dialog.cpp", "#include \"Control/DebugLog.h\"\n",
         false},
        {"commented out", "Control/Node.cpp", "// #include \"app/GlobalCommander.h\"\n", false},
        {"a test helper of another test folder", "tests/tools/StyleTest.cpp", "#include \"ui/Screenshots.h\"\n",
         false},
        {"test support and plain names", "tests/Control/NodeTest.cpp",
         "#include \"support/TestMain.h\"\n#include \"LogCapture.h\"\n#include <QString>\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tree;
        ASSERT_TRUE(tree.isValid());
        const QString path = tree.path() + QLatin1Char('/') + QString::fromLatin1(c.file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#pragma once\n");
        f.write(c.text);
        f.close();
        // The helper a test includes from another test folder.
        ASSERT_TRUE(QDir().mkpath(tree.path() + QStringLiteral("/tests/ui")));
        // Created empty in every tree. Only its existence matters, to the helper exception.
        QFile helper(tree.path() + QStringLiteral("/tests/ui/Screenshots.h"));
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
        helper.close();

        const std::vector<std::string> wrong = WrongIncludes(tree.path(), layers);
        // A case is refused exactly when the walk reports anything.
        EXPECT_EQ(c.refused, !wrong.empty()) << Lines(wrong);
        if (c.refused && !wrong.empty()) {
            EXPECT_NE(std::string::npos, wrong[0].find(std::string(c.file) + ":2:")) << wrong[0];
        }
    }
}

} // namespace
