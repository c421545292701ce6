// The four resource bundles built into the program: what each carries, read through
// Qt's resource system; the fonts standing in for the scheme's families; the constants
// and the scheme against their readers; the splash document in a real QML engine.
#include "app/fonttuner/PellorFontDialog.h"
#include "app/resources/BuiltInFonts.h"
#include "app/qml/PatchQml.h"
#include "app/resources/BuiltInResources.h"
#include "foundation/files/SimpleLoader.h"
#include "foundation/files/StatePreferences.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/app/support/SplashPicture.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QResource>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// The bundles' registration functions, as the resource compiler names them.
int qInitResources_Pellor();
int qCleanupResources_Pellor();
int qInitResources_SplashScreen();
int qCleanupResources_SplashScreen();
int qInitResources_zorvanesnapshots();
int qCleanupResources_zorvanesnapshots();
int qInitResources_Constants();
int qCleanupResources_Constants();

namespace ResourceBundlesTest_cpp {

// Ends in a slash because file names are appended to it directly.
const char* const kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// Reads the environment variable anew at each call. If it is unset, the path starts at the file
// system root, the read comes back empty, and the caller's check for non-empty bytes reports the
// path.
QString sourcePath(const QString& relative)
{
    return QString::fromLocal8Bit(qgetenv("ZORVANE_SOURCE_DIR")) + QLatin1Char('/') + relative;
}

// An unreadable file and an empty file both give an empty array. Callers that compare two files
// therefore first assert that one of them is not empty, or two missing files would count as equal.
QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

/** The entries of a key/value file in order (comments and blank lines skipped), as the
    loader splits them. */
std::vector<std::pair<QString, QString>> entriesOf(const QByteArray& text)
{
    std::vector<std::pair<QString, QString>> entries;
    const QRegularExpression whiteSpace(QStringLiteral("\\s"));
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        // The comment sign is looked for before trimming, so only a '#' in the very first column
        // skips the line.
        if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
            continue;
        const QString trimmed = line.trimmed();
        const int split = trimmed.indexOf(whiteSpace);
        // The name ends at the first white space, and everything after it is the value, inner
        // spaces included. "/Constants/NumFX 5" splits at index 16 into "/Constants/NumFX" and
        // "5". Without white space the index is -1, left(-1) gives the whole line and the value is
        // empty, which the constants test rejects.
        entries.emplace_back(trimmed.left(split), split < 0 ? QString() : trimmed.mid(split).trimmed());
    }
    return entries;
}

// A property of any other type yields a marker text that is neither a colour nor one of the
// scheme's font families, so the checks on the result fail with a readable message instead of
// asking the wrong kind of translator for its text.
QString textAt(StateMap* map, const QString& path)
{
    Property* property = map->getProperty(path.toUtf8().constData());
    if (property->state().type() != StringTranslator::TypeCode)
        return QStringLiteral("<no text>");
    return property->translator()->string();
}

// ---------------------------------------------------------------------------------------
// The files of the bundles

struct BundledFile
{
    // The path as Qt sees it, with the leading ":" that both QFile and QResource understand.
    const char* resource;
    /** The file it is made from: below the source tree, or absolute. */
    QString source;
    // Whether the bundle stores the file zlib-packed. The comparison goes both ways, so a file
    // that should be stored plain fails when it is packed.
    bool compressed;
};

TEST(ResourceBundles, EveryBundledFileReadsBackWholeAndStoredAsTheBundleSays)
{
    Pellor::initBuiltInResources();
    const QString fonts = QString::fromLatin1(kFontFolder);
    const std::vector<BundledFile> files = {
        {":/Default.scheme", sourcePath("resources/Scheme/Default.scheme"), true},
        {":/Helvetica-LT-Condensed-Bold", fonts + "DejaVuSansCondensed-Bold.ttf", false},
        {":/Helvetica-LT-Condensed-Medium", fonts + "DejaVuSansCondensed.ttf", false},
        {":/Helvetica-Neue-UltraLight", fonts + "DejaVuSans-ExtraLight.ttf", false},
        {":/SplashScreen.qml", sourcePath("resources/Splash/SplashScreen.qml"), false},
        {":/ScreenBackground.png", sourcePath("resources/Splash/ScreenBackground.png"), false},
        {":/Progress.png", sourcePath("resources/Splash/Progress.png"), false},
        {":/Constants/Constants.txt", sourcePath("resources/Constants/Constants.txt"), false},
        {":/BuildInSnapShots/snap1", sourcePath("resources/Snapshots/snap1"), true},
        {":/BuildInSnapShots/snap24", sourcePath("resources/Snapshots/snap24"), true},
    };
    for (const BundledFile& file : files) {
        // Names the file in any failure below, since the same checks run for every entry.
        SCOPED_TRACE(file.resource);
        const QByteArray expected = readWhole(file.source);
        ASSERT_FALSE(expected.isEmpty()) << qPrintable(file.source);
        // QFile expands a packed resource while reading, so packed and plain entries compare with
        // the source in the same way.
        const QByteArray bundled = readWhole(QString::fromLatin1(file.resource));
        EXPECT_EQ(bundled.size(), expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print whole fonts or pictures.
        // The size check before it gives the first hint of what differs.
        EXPECT_TRUE(bundled == expected);
        const QResource resource(QString::fromLatin1(file.resource));
        // Must hold before the storage form is asked for. Being an ASSERT, it ends the test at the
        // first bad entry, and later entries are then not checked.
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(),
                  file.compressed ? QResource::ZlibCompression : QResource::NoCompression);
        // The expanded size, whatever the stored form.
        EXPECT_EQ(resource.uncompressedSize(), expected.size());
    }
}

TEST(ResourceBundles, PicturesHaveTheSizesTheSplashLaysOut)
{
    Pellor::initBuiltInResources();
    EXPECT_EQ(QImage(QStringLiteral(":/ScreenBackground.png")).size(), QSize(600, 370));
    const QImage progress(QStringLiteral(":/Progress.png"));
    // Fatal, because the pixel read below needs these bounds: columns run 0 to 18 and rows 0 to
    // 14, which makes (9, 7) the exact centre.
    ASSERT_EQ(progress.size(), QSize(19, 15));
    // The stretched middle column is the bar's full colour, not a transparent gap.
    EXPECT_EQ(qAlpha(progress.pixel(9, 7)), 255);
}

TEST(ResourceBundles, SnapshotFolderListsExactlyTheTwentyFourSnapshots)
{
    QStringList expected;
    for (int i = 1; i <= 24; ++i)
        expected << QStringLiteral("snap%1").arg(i);
    QStringList listed = QDir(QStringLiteral(":/BuildInSnapShots")).entryList();
    // Both lists are sorted as text, since the numeric order built above differs from it: "snap10"
    // sorts before "snap2". After that, equality means the same names, none missing and none
    // extra.
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
}

// One bundle with its pair of registration functions and some of its files. The files are a sample
// (two of the snapshots, for example), enough to see whether the bundle is present.
struct BundleRegistration
{
    const char* bundle;
    std::function<int()> init;
    std::function<int()> cleanup;
    std::vector<const char*> files;
};

TEST(ResourceBundles, EachBundleRegistersAndUnregistersItsOwnFiles)
{
    Pellor::initBuiltInResources();
    const std::vector<BundleRegistration> bundles = {
        {"Pellor",
         qInitResources_Pellor,
         qCleanupResources_Pellor,
         {":/Default.scheme", ":/Helvetica-LT-Condensed-Bold", ":/Helvetica-LT-Condensed-Medium",
          ":/Helvetica-Neue-UltraLight"}},
        {"SplashScreen",
         qInitResources_SplashScreen,
         qCleanupResources_SplashScreen,
         {":/SplashScreen.qml", ":/ScreenBackground.png", ":/Progress.png"}},
        {"zorvanesnapshots",
         qInitResources_zorvanesnapshots,
         qCleanupResources_zorvanesnapshots,
         {":/BuildInSnapShots/snap1", ":/BuildInSnapShots/snap24"}},
        {"Constants", qInitResources_Constants, qCleanupResources_Constants, {":/Constants/Constants.txt"}},
    };
    // True only if all the sampled files of the bundle can be found. It stops at the first one
    // missing.
    const auto allThere = [](const BundleRegistration& b) {
        for (const char* file : b.files) {
            if (!QFile::exists(QString::fromLatin1(file)))
                return false;
        }
        return true;
    };
    // Each round takes one bundle out and puts it back, so every round starts with all four
    // registered. A bundle that failed to return would also upset the rounds after it.
    for (const BundleRegistration& b : bundles) {
        SCOPED_TRACE(b.bundle);
        ASSERT_TRUE(allThere(b));
        // One cleanup has to be enough to make the files vanish, however often the registration
        // ran earlier in this process. The generated functions return 1.
        EXPECT_EQ(b.cleanup(), 1);
        for (const char* file : b.files)
            EXPECT_FALSE(QFile::exists(QString::fromLatin1(file))) << file;
        // The others stay.
        for (const BundleRegistration& other : bundles) {
            // Comparing addresses is enough to tell the bundles apart, as both loops walk the same
            // vector by reference.
            if (&other != &b) {
                EXPECT_TRUE(allThere(other)) << other.bundle;
            }
        }
        EXPECT_EQ(b.init(), 1);
        EXPECT_TRUE(allThere(b));
    }
    // Registering what is registered lists nothing twice.
    Pellor::initBuiltInResources();
    Pellor::initBuiltInResources();
    const QStringList root = QDir(QStringLiteral(":/")).entryList();
    // Turning the list into a set drops repeated names, so the two sizes agree only if no name is
    // listed twice.
    EXPECT_EQ(root.size(), QSet<QString>(root.begin(), root.end()).size()) << qPrintable(root.join(", "));
    EXPECT_EQ(root.count(QStringLiteral("Default.scheme")), 1);
}

// ---------------------------------------------------------------------------------------
// The tuning constants

/** Every constant the program reads, at the value of the built-in file. */
const std::vector<std::pair<const char*, const char*>> kConstants = {
    {"NumFX", "5"},
    {"AdditionalGainDelay", "1.0"},
    {"AdditionalGainFlanger", "1.2"},
    {"AdditionalGainPhaser", "1.6"},
    {"AdditionalGainRepeat", "1.0"},
    {"AdditionalGainReverb", "1.3"},
    {"AdditionalGainReverse", "1.0"},
    {"AdditionalGainStrobe", "1.0"},
    {"BrakeMaxDuration", "10.0"},
    {"DelayQuantizeValue", "16.0"},
    {"DualFilterHighFrequencyLimit", "20000"},
    {"RepeatMaxLoopSize", "2"},
    {"RepeatMinLoopSize", "256"},
    {"RepeatLoopStartSync", "16"},
    {"LimiterActive", "True"},
    {"LimiterAttackTime", "0.0"},
    {"LimiterHoldTime", "2.0"},
    {"LimiterReleaseTime", "10.0"},
    {"LimiterThresholdLevel", "-0.3"},
    {"UseRMSMeters", "False"},
    {"MeterDecay", "0.025"},
    {"SynchroRefreshTime", "200"},
    {"NudgeRampDuration", "0.25"},
    {"PositiveNudgeRatio", "1.02"},
    {"NegativeNudgeRatio", "0.98"},
    {"LowFilterTimeCodeSpeed", "0.02"},
    {"LowFilterNudgeSpeedElastique", "0.012"},
    {"VinylCutoffSharpness", "2.5"},
    {"TimeStretchSpeedUpFadeDuration", "0.025"},
    {"TimeStretchSpeedDownFadeDuration", "0.035"},
    {"TimeStretchJumpsPerSecond", "15"},
    {"BpmDetectionVariance", "5"},
    {"WaveformDisplaySampling", "256"},
    {"PeakFileVersionNumber", "11"},
    {"SliceLoadingDivisor", "64"},
    {"SkipProtectionTime", "0.8"},
    {"CdjScrubSegmentDuration", "8"},
    {"CdjMouseSensitivity", "0.1"},
    {"ActiveTimeCodeWheelCorrection", "0"},
    {"MaxDistanceAllowed", "500"},
    {"WheelSpeedSmoothingHighValue", "90"},
    {"WheelSpeedSmoothingLowValue", "82"},
    {"WheelAndEngineSpeedDistPercentage", "2"},
    {"ExternalControlPosTolerance", "0.04"},
    {"ExternalControlPosToleranceSmoothed", "0.005"},
    {"EnableRelativeTightenMode", "1"},
    {"ExternalControlMaxDrift", "120"},
    {"ControlDriftCorrectionLimiter", "True"},
    {"ExternalControlDriftCorrectionRate", "0.5"},
    {"ExternalControlSpeedSmoothing", "0.03"},
    {"FreeWheelTimeout", "2000"},
    {"WheelRampUpTime", "60"},
    {"MidiOutputThreadPriority", "10"},
    {"WriteMIDIDevicesLog", "0"},
    {"WriteMIDIActionsLog", "0"},
    {"ShowMSGraph", "0"},
    {"ShowPipeMeterWindow", "0"},
};

// Checks the file in two ways: loaded into a state map and read back as preferences, then line by
// line as raw text, which shows what the map cannot.
TEST(ResourceBundles, BuiltInConstantsLoadWithEveryConstantTheProgramReads)
{
    Pellor::initBuiltInResources();
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    ASSERT_TRUE(SimpleLoader::load(QStringLiteral(":/Constants/Constants.txt"), map.get(), QString()));

    // The prefix completes the short names used below: "NumFX" is looked up as "/Constants/NumFX",
    // the form in which the file writes it.
    StatePreferences constants(map.get(), "/Constants/");
    // The reader's own fallback is 4: 5 can only come from the file.
    EXPECT_EQ(constants.intValue("NumFX", 4), 5);
    // The file holds the text "60". Reading it as a float must convert it, and the fallback of 1
    // could not pass for it.
    EXPECT_FLOAT_EQ(constants.floatValue("WheelRampUpTime", 1.0f), 60.0f);
    for (const auto& constant : kConstants) {
        SCOPED_TRACE(constant.first);
        // Compares the text itself, so "1.0" and "1" are different here. The fallback equals no
        // value in the table, so a constant that is absent always fails.
        EXPECT_EQ(constants.stringValue(constant.first, "<missing>"), QString::fromLatin1(constant.second));
    }

    // Every entry is a constant, given once (a second line would silently win).
    QSet<QString> seen;
    // Walks the raw text because a loaded map holds one value for a path and would hide a repeated
    // line.
    for (const auto& entry : entriesOf(readWhole(QStringLiteral(":/Constants/Constants.txt")))) {
        SCOPED_TRACE(qPrintable(entry.first));
        EXPECT_TRUE(entry.first.startsWith(QLatin1String("/Constants/")));
        EXPECT_FALSE(entry.second.isEmpty());
        EXPECT_FALSE(seen.contains(entry.first));
        seen.insert(entry.first);
    }
    // At least, not exactly: the file may hold constants that the table does not list. Names were
    // counted once each, so repeated lines cannot make up the number.
    EXPECT_GE(seen.size(), int(kConstants.size()));
}

TEST(ResourceBundles, ConstantsInstalledInTheResourceFolderEqualTheBuiltInOnes)
{
    Pellor::initBuiltInResources();
    // The test programs live in <build>/tests, next to <build>/share/zorvane, as the
    // program's folder lies next to its resources.
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zorvane/Constants/Constants.txt");
    const QByteArray copy = readWhole(installed);
    // Without this, an unreadable copy and an unreadable resource would compare as equal.
    ASSERT_FALSE(copy.isEmpty()) << qPrintable(installed);
    EXPECT_TRUE(copy == readWhole(QStringLiteral(":/Constants/Constants.txt")));
}

// ---------------------------------------------------------------------------------------
// The default colour scheme

/** The colours the GUI, the browser and the widget style read. */
const char* const kSchemeColours[] = {
    "/Scheme/Background",
    "/Scheme/Highlight",
    "/Scheme/Valid",
    "/Scheme/Font/Light",
    "/Scheme/DeckA",
    "/Scheme/DeckB",
    "/Scheme/DeckC",
    "/Scheme/DeckD",
    "/Scheme/Clock/DeckA/Background",
    "/Scheme/ScrollBar/Background",
    "/Scheme/ScrollBar/Handle",
    "/Scheme/ToolTip/Background",
    "/Scheme/ToolTip/Font",
    "/Scheme/Browser/Text",
    "/Scheme/Browser/InvalidText",
    "/Scheme/Browser/PlayedText",
    "/Scheme/Browser/SelectedHeaderText",
    "/Scheme/Browser/HighlightedText",
    "/Scheme/Browser/RowColorEven",
    "/Scheme/Browser/RowColorOdd",
    "/Scheme/Browser/InactiveHighlight",
    "/Scheme/Browser/HeaderText",
    "/Scheme/Browser/HeaderDot",
    "/Scheme/Browser/HeadlineBackground",
    "/Scheme/Browser/Current",
    "/Scheme/Browser/InactiveCurrent",
    "/Scheme/Browser/CurrentText",
    "/Scheme/Browser/Retained",
    "/Scheme/Browser/InactiveRetained",
    "/Scheme/Browser/RetainedText",
};

// Anchored at both ends and limited to six or eight digits. It is stricter than the pattern handed
// to the loader, whose {6,8} also lets seven digits through.
const QRegularExpression kColour(QStringLiteral("^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));

/** A font description the scheme may hold: Qt reads it, and its family is one of the
    two the program carries. */
bool isSchemeFont(const QString& text)
{
    QFont font;
    if (!font.fromString(text))
        return false;
    // The family has to be checked separately, because fromString accepts any family name, whether
    // or not such a font exists.
    return font.family() == QLatin1String(Pellor::kSchemeCondensedFamily)
        || font.family() == QLatin1String(Pellor::kSchemeHeadlineFamily);
}

TEST(ResourceBundles, DefaultSchemeHoldsEveryColourAndFontTheGuiReads)
{
    Pellor::initBuiltInResources();
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    // Filled by the load below with the paths of the entries whose value matches the colour
    // pattern.
    Property* colourList = map->getProperty("/Temp/SchemeColorList");
    // As the GUI loads it: full paths, colours listed by the loader's pattern.
    ASSERT_TRUE(SimpleLoader::loadAndList(QStringLiteral(":/Default.scheme"), map.get(), QString(), colourList,
                                          QStringLiteral("#[0-9a-fA-F]{6,8}")));
    // The cast gives null if the property does not hold a string list, so the assertion has to
    // come before the list is read.
    auto* listed = dynamic_cast<StringListTranslator*>(colourList->translator());
    ASSERT_NE(listed, nullptr);
    const QStringList colours = listed->getQStringList();

    for (const char* path : kSchemeColours) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(kColour.match(textAt(map.get(), QString::fromLatin1(path))).hasMatch());
        // Valid colour text is not enough: the path must also be in the loader's list of colours.
        EXPECT_TRUE(colours.contains(QString::fromLatin1(path)));
    }
    // Every font the font tuner shows, in both platform variants.
    for (const QString& path : PellorFontDialog::schemeFonts()) {
        // Both suffixes are checked on whichever platform the test runs, so a missing variant for
        // the other platform shows up here as well.
        for (const char* variant : {"_win", "_mac"}) {
            const QString key = path + QLatin1String(variant);
            SCOPED_TRACE(qPrintable(key));
            EXPECT_TRUE(isSchemeFont(textAt(map.get(), key))) << qPrintable(textAt(map.get(), key));
            // A font's text must not be taken for a colour by the loader's pattern.
            EXPECT_FALSE(colours.contains(key));
        }
    }
    // The loop above accepts any well-formed colour. These three pin exact values, so a scheme
    // with the wrong colours would not pass.
    EXPECT_EQ(textAt(map.get(), QStringLiteral("/Scheme/Background")), QStringLiteral("#131317"));
    EXPECT_EQ(textAt(map.get(), QStringLiteral("/Scheme/DeckA")), QStringLiteral("#EFB03D"));
    EXPECT_EQ(textAt(map.get(), QStringLiteral("/Scheme/DeckD")), QStringLiteral("#009FD1"));
}

// Goes from the file to the rules, where the test before goes from the known names to the file. An
// entry that no list mentions is therefore checked too.
TEST(ResourceBundles, EverySchemeEntryIsAColourOrAFontInBothVariants)
{
    Pellor::initBuiltInResources();
    QSet<QString> keys;
    for (const auto& entry : entriesOf(readWhole(QStringLiteral(":/Default.scheme")))) {
        SCOPED_TRACE(qPrintable(entry.first));
        EXPECT_TRUE(entry.first.startsWith(QLatin1String("/Scheme/")));
        // The scheme's child list is the GUI's own; saving walks it.
        EXPECT_NE(entry.first, QLatin1String("/Scheme/children"));
        EXPECT_FALSE(keys.contains(entry.first));
        keys.insert(entry.first);
        const bool colour = kColour.match(entry.second).hasMatch();
        // The name alone decides whether an entry counts as a font. Its value is judged
        // afterwards.
        const bool font = entry.first.endsWith(QLatin1String("_win")) || entry.first.endsWith(QLatin1String("_mac"));
        // Exactly one of the two must hold. "/Scheme/Background" with "#131317" is a colour
        // without a font suffix and passes; a colour under a name ending in "_win" fails, and so
        // does a plain name whose value is no colour.
        EXPECT_TRUE(colour != font) << qPrintable(entry.second);
        if (font) {
            EXPECT_TRUE(isSchemeFont(entry.second)) << qPrintable(entry.second);
        }
    }
    // Runs after all keys are collected, so the order of the two variants in the file does not
    // matter. Looking from both sides also finds a lone "_mac".
    for (const QString& key : keys) {
        if (key.endsWith(QLatin1String("_win"))) {
            // Both suffixes are four characters long, so cutting four leaves the shared path.
            EXPECT_TRUE(keys.contains(key.left(key.size() - 4) + QLatin1String("_mac"))) << qPrintable(key);
        }
        if (key.endsWith(QLatin1String("_mac"))) {
            EXPECT_TRUE(keys.contains(key.left(key.size() - 4) + QLatin1String("_win"))) << qPrintable(key);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The fonts

struct SchemeFontCase
{
    // A font in QFont's own text form. The fifth field is the weight, which picks the cut: 75 must
    // give the bold condensed font, 57 the plain condensed one and 25 the extra light one.
    const char* description;
    const char* family;
    const char* style;
};

TEST(ResourceBundles, SchemeFamiliesDrawInTheBuiltInFonts)
{
    Pellor::initBuiltInResources();
    // Each alias is a font file Qt reads.
    for (const char* alias :
         {":/Helvetica-LT-Condensed-Bold", ":/Helvetica-LT-Condensed-Medium", ":/Helvetica-Neue-UltraLight"}) {
        SCOPED_TRACE(alias);
        // Returns an id of 0 or more, or -1 if Qt cannot read the font.
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(alias));
        ASSERT_GE(id, 0);
        EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("DejaVu Sans")));
        // Taken out again so that the matches checked further down come from registerBuiltInFonts
        // and not from this loop.
        QFontDatabase::removeApplicationFont(id);
    }

    ASSERT_TRUE(Pellor::registerBuiltInFonts());
    // A second call must succeed as well, so callers need not know whether the fonts are already
    // registered.
    EXPECT_TRUE(Pellor::registerBuiltInFonts());
    const std::vector<SchemeFontCase> cases = {
        {"Helvetica LT Condensed,12,-1,5,75,0,0,0,0,0", "DejaVu Sans Condensed", "Condensed Bold"},
        {"Helvetica LT Condensed,12,-1,5,57,0,0,0,0,0", "DejaVu Sans Condensed", "Condensed"},
        {"Helvetica Neue,14,-1,5,25,0,0,0,0,0", "DejaVu Sans", "ExtraLight"},
    };
    for (const SchemeFontCase& c : cases) {
        SCOPED_TRACE(c.description);
        QFont font;
        ASSERT_TRUE(font.fromString(QString::fromLatin1(c.description)));
        // QFontInfo tells which font is really used. The QFont itself would only repeat the family
        // that was asked for.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QString::fromLatin1(c.family));
        // The first two cases end in the same family, so only the style name tells the bold cut
        // from the plain one.
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.style));
    }
}

// ---------------------------------------------------------------------------------------
// The splash document

/** What the splash window offers its document as "GUI". */
class SplashContext : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float progress READ progress WRITE setProgress NOTIFY progressChanged)

public:
    float progress() const { return m_progress; }
    void setProgress(float value)
    {
        // An unchanged value sends no signal. Setting 0 on a new object therefore does nothing,
        // and the document keeps the value it read when it was built.
        if (value == m_progress)
            return;
        m_progress = value;
        // Sent after the value is stored, because bindings read the property again as soon as the
        // signal arrives.
        emit progressChanged();
    }

    QSize setupSize;
    int setupCalls = 0;

public slots:
    // Called from the document, and records the size and the number of calls for the tests to
    // check.
    void setup(int w, int h)
    {
        setupSize = QSize(w, h);
        ++setupCalls;
    }
    // A slot, so the document can call it like a function. The document puts "Version: " in front
    // of the text.
    QString version() const { return QStringLiteral("1.0.0.abc1234"); }

signals:
    void progressChanged();

private:
    float m_progress = 0.0f;
};

class SplashScreenDocument : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Pellor::initBuiltInResources();
        // The document uses the program's own items, registered as the program does.
        patchQml();
        // Set before the document is created, since its bindings look up "GUI" while it is being
        // built.
        m_engine.rootContext()->setContextProperty(QStringLiteral("GUI"), &m_gui);
        // Starts before the component is made, so messages from both loading and creating the
        // document are caught.
        LogCapture log;
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/SplashScreen.qml")));
        ASSERT_TRUE(component.isReady()) << qPrintable(component.errorString());
        // The caller owns what create() returns, hence the unique_ptr. A root that is not a
        // QQuickItem becomes null and fails the next check. A fatal failure in SetUp also keeps
        // the test body from running without a document.
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_NE(m_root, nullptr) << qPrintable(component.errorString());
        // A QML warning (an unknown name, a failed binding, a missing picture) fails.
        EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join('\n'));
    }

    // Searches all levels below the root by object name and gives null if nothing matches, so
    // tests assert the result before using it.
    QQuickItem* item(const char* name) const { return m_root->findChild<QQuickItem*>(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order: first the document, then the engine, and last the
    // object the document's bindings refer to. Keep this order when adding members.
    SplashContext m_gui;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickItem> m_root;
};

TEST_F(SplashScreenDocument, BuildsWithoutWarningsAndAsksForItsSize)
{
    EXPECT_EQ(m_gui.setupCalls, 1);
    EXPECT_EQ(m_gui.setupSize, QSize(601, 371));
    EXPECT_EQ(m_root->property("color").value<QColor>(), QColor(QStringLiteral("#23232A")));

    QQuickItem* status = item("status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("Loading"));
    EXPECT_EQ(status->position(), QPointF(15, 301));
    QQuickItem* version = item("version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->property("text").toString(), QStringLiteral("Version: 1.0.0.abc1234"));
    EXPECT_EQ(version->x(), 15);
    // Checks the lower edge of the text, 360, instead of its top, so the result does not depend on
    // the height of the font.
    EXPECT_EQ(version->y() + version->height(), 371 - 11);

    // Both pictures are there (a wrong name leaves an item with status Error).
    for (const char* name : {"background", "progressFill"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(item(name), nullptr);
        EXPECT_EQ(item(name)->property("status").toInt(), 1); // Ready
    }
}

TEST_F(SplashScreenDocument, ProgressFillFollowsTheProgress)
{
    QQuickItem* bar = item("progressBar");
    QQuickItem* fill = item("progressFill");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(fill, nullptr);
    // The bar keeps 13 pixels free on either side, which makes it 601 - 26 = 575 wide.
    EXPECT_EQ(QRectF(bar->position(), bar->size()), QRectF(13, 323, 601 - 2 * 13, 17));
    // One pixel of border on each side leaves 573. At progress 0.25 the fill is then 143.25 wide,
    // and at 0.5 it is 286.5.
    const qreal inner = bar->width() - 2;
    // The last step goes from full back to 0.1, so the fill must be able to shrink as well as
    // grow.
    for (float progress : {0.0f, 0.25f, 0.5f, 1.0f, 0.1f}) {
        SCOPED_TRACE(progress);
        m_gui.setProgress(progress);
        // Needs a tolerance, because a float such as 0.1f is not exact when multiplied as a
        // double.
        EXPECT_NEAR(fill->width(), progress * inner, 1e-3);
        EXPECT_EQ(fill->position(), QPointF(1, 1));
        EXPECT_EQ(fill->height(), bar->height() - 2);
    }
}

TEST_F(SplashScreenDocument, DrawsThePicturesAndTheBar)
{
    m_gui.setProgress(0.5f);
    // Drawn by the software scene graph into an image: no window system needed.
    QQuickRenderControl control;
    // Also outside the block, as the picture is examined only after the scene has been taken down.
    QImage shown;
    {
        QQuickWindow window(&control);
        window.setGeometry(0, 0, 601, 371);
        // A window never shown does not size its content item itself.
        window.contentItem()->setSize(QSizeF(601, 371));
        // Makes the document part of the window's scene. This sets only the visual parent; m_root
        // still owns the item.
        m_root->setParentItem(window.contentItem());
        control.initialize(nullptr);
        // The order matters: polishing settles the layout, syncing hands the items' state to the
        // scene graph, and the grab then returns what was drawn from it.
        control.polishItems();
        control.sync();
        shown = control.grab();
        // The scene graph lets go of a picture's texture at the first sync after the
        // picture is gone.
        m_root.reset();
        control.sync();
        // Releases the scene graph's resources while the window still exists. With m_root already
        // empty, the fixture has no document left to delete.
        control.invalidate();
    }
    apptest::expectSplashPictureAtHalfProgress(shown);
}

} // namespace ResourceBundlesTest_cpp

int main(int argc, char** argv)
{
    // Fonts, pictures and Qt Quick windows need a QGuiApplication, so the tests run under the
    // project's own runner with the Gui kind of application.
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Gui);
}

#include "ResourceBundlesTest.moc"
