// The default skin's mixer in the whole program, in one process under an X server: its level
// meters light where a playing deck's level is and go dark when it stops; its knobs and faders
// hold the pointer while dragged, so a drag carries on past the screen's edge, and the wheel
// steps them; its texts are the program's own text items; and a duplicated colour scheme with
// other colours re-colours the mixer when it is selected. The skin is a copy in a temporary
// folder: selecting and duplicating schemes writes into the skin's scheme folder.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/view/PellorDeclarativeView.h"
#include "controls/waveform/WaveformSampler.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "gui/text/ScalableText.h"
#include "platform/coregraphics/FakePointerBackEnd.h"
#include "platform/coregraphics/PointerBackEnd.h"
#include "platform/coregraphics/PointerCapture.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/SkinFolders.h"
#include "tests/app/support/TrackFolderSession.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <QColor>
#include <QDir>
#include <QFontMetricsF>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace SkinMixerTest_cpp {

constexpr int kPatienceMs = 60000;
constexpr int kTrackRate = 44100;

/** Qt Quick's tint of base by a white or black of the given alpha (0 to 255). */
QColor tinted(const QColor& base, const QColor& over, int alpha)
{
    const double a = alpha / 255.0;
    auto mix = [a](int from, int to) { return int(std::lround(from * (1.0 - a) + to * a)); };
    return QColor(mix(base.red(), over.red()), mix(base.green(), over.green()), mix(base.blue(), over.blue()));
}

bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string name(const QColor& colour)
{
    return colour.name().toStdString();
}

class SkinMixer : public apptest::TrackFolderSession
{
protected:
    static void SetUpTestSuite()
    {
        TrackFolderSession::SetUpTestSuite();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        EXPECT_FALSE(zem::coregraphics::isMouseDetached()) << "a drag kept the pointer";
        TrackFolderSession::TearDown();
    }

    static double meterValue(const char* path)
    {
        Property* property = map()->getProperty(path);
        return property != nullptr && property->translator() != nullptr
            ? static_cast<QObject*>(property->translator())->property("value").toDouble()
            : std::nan("");
    }
    static void setText(const char* path, const QString& text)
    {
        auto* string = translator<StringTranslator>(path);
        ASSERT_NE(string, nullptr) << path;
        string->setString(text);
        QCoreApplication::processEvents();
    }
    static void selectScheme(const QString& scheme)
    {
        auto* list = translator<StringListTranslator>("/GUI/SelectScheme");
        ASSERT_NE(list, nullptr);
        const int index = list->getQStringList().indexOf(scheme);
        ASSERT_GE(index, 0) << scheme.toStdString();
        list->setCurrentIdx(index);
        QCoreApplication::processEvents();
        ASSERT_EQ(list->string(), scheme);
    }

    /** The view as drawn now. */
    static QImage grab() { return view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
    /** The colour drawn at a point of an item. */
    static QColor pixelOf(const QImage& shown, QQuickItem* target, const QPointF& at)
    {
        const QPoint p = target->mapToScene(at).toPoint();
        return shown.valid(p) ? shown.pixelColor(p) : QColor();
    }
};

// --- Meters ---------------------------------------------------------------------------------

/** The rows of a vertical meter that show a lit segment, as a share of its height from the
    bottom: the highest lit row's height over the meter's. */
double litShare(const QImage& shown, QQuickItem* meter)
{
    const QRect area = meter->mapRectToScene(QRectF(0, 0, meter->width(), meter->height())).toAlignedRect();
    int highest = area.bottom() + 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // Lit segments are bright; unlit ones and the gaps are dark.
            if (std::max({c.red(), c.green(), c.blue()}) > 0x80) {
                highest = std::min(highest, y);
                break;
            }
        }
    }
    return double(area.bottom() + 1 - highest) / area.height();
}

TEST_F(SkinMixer, MetersLightWhereAPlayingDecksLevelIsAndGoDarkWhenItStops)
{
    // A loud steady tone, so that the level holds still while it is looked at.
    std::vector<float> tone(size_t(60.0 * kTrackRate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.7 * std::sin(2.0 * M_PI * 440.0 * double(i) / kTrackRate));
    const juce::File track = s_folder->file(QStringLiteral("tone.wav"));
    ASSERT_TRUE(enginetest::writeWav(track, tone, tone, kTrackRate));

    ASSERT_TRUE(map()->propertyExists("/Engine/Deck1/Deck/TrackName"));
    setText("/Engine/Deck1/Deck/TrackName", QString::fromStdString(track.getFullPathName().toStdString()));
    auto* play = translator<TwoStateTranslator>("/Engine/Deck1/Deck/Play");
    ASSERT_NE(play, nullptr);
    // The headphone cue of the channel feeds the cue meter.
    auto* cue = translator<TwoStateTranslator>("/Engine/Deck1/Mixer/PFL");
    ASSERT_NE(cue, nullptr);
    if (!cue->state())
        click(QStringLiteral("mixer.channel1.pfl"));
    ASSERT_TRUE(cue->state());
    ASSERT_TRUE(testsupport::processEventsUntil(
        [] { return !translator<StringTranslator>("/Engine/Deck1/Deck/TrackName")->string().isEmpty(); }, kPatienceMs));
    // The name is set at once, the track is loaded on the loader's thread: a deck that has not
    // begun to load it refuses Play.
    QQuickItem* waveform = item(QStringLiteral("deck1.waveform.view"));
    ASSERT_NE(waveform, nullptr);
    auto* store = waveform->property("sampler").value<WaveformSampler*>();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(testsupport::processEventsUntil([store] { return store->isReady(); }, kPatienceMs))
        << "deck 1 did not load its track";

    const struct
    {
        const char* meter;
        const char* path;
    } meters[] = {
        {"mixer.channel1.meter", "/Engine/Deck1/Mixer/VolumeMeter"},
        {"mixer.masterMeter", "/Engine/Master/MasterMeter"},
        {"mixer.cueMeter", "/Engine/Master/CueMeter"},
    };
    for (const auto& m : meters) {
        QQuickItem* meter = item(QLatin1String(m.meter));
        ASSERT_NE(meter, nullptr);
        EXPECT_NEAR(litShare(grab(), meter), 0.0, 0.02) << m.meter << " before play";
    }

    click(QStringLiteral("deck1.play"));
    ASSERT_TRUE(play->state());
    for (const auto& m : meters) {
        SCOPED_TRACE(m.meter);
        QQuickItem* meter = item(QLatin1String(m.meter));
        ASSERT_NE(meter, nullptr);
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return meterValue(m.path) > 0.3; }, kPatienceMs))
            << "level " << meterValue(m.path);
        // The steady tone holds the level within a segment or two between the reading and the
        // picture.
        const double level = meterValue(m.path);
        const double shown = litShare(grab(), meter);
        EXPECT_NEAR(shown, std::min(1.0, level), 0.12) << "level " << level;
        EXPECT_GT(shown, 0.25);
    }
    view()->grabFramebuffer().save(QStringLiteral("/tmp/skinmixer-playing.png"));

    click(QStringLiteral("deck1.play"));
    ASSERT_FALSE(play->state());
    for (const auto& m : meters) {
        SCOPED_TRACE(m.meter);
        QQuickItem* meter = item(QLatin1String(m.meter));
        ASSERT_NE(meter, nullptr);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return litShare(grab(), meter) < 0.02; }, kPatienceMs))
            << "still lit at level " << meterValue(m.path);
    }
    click(QStringLiteral("mixer.channel1.pfl"));
    EXPECT_FALSE(cue->state());
    view()->grabFramebuffer().save(QStringLiteral("/tmp/skinmixer-meters.png"));
}

// --- Dragging and the wheel -----------------------------------------------------------------

TEST_F(SkinMixer, ADragHoldsThePointerAndCarriesOnPastTheScreensEdge)
{
    const struct
    {
        const char* control;
        const char* path;
        // The mouse's direction: up (0, -1) or left (-1, 0); the value grows up and shrinks left.
        int dx;
        int dy;
        double start;
    } drags[] = {
        {"mixer.masterVolume", "/Engine/Master/MasterVolume", 0, -1, 0.0},
        {"mixer.channel2.fader", "/Engine/Deck2/Mixer/Volume", 0, -1, 0.0},
        {"mixer.crossfader", "/Engine/Master/Crossfader", -1, 0, 1.0},
    };
    QWindow* window = view()->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint windowAt = view()->window()->pos();
    const QRect screen = window->screen()->geometry();
    for (const auto& d : drags) {
        SCOPED_TRACE(d.control);
        QQuickItem* control = item(QLatin1String(d.control));
        ASSERT_NE(control, nullptr);
        auto* bound = translator<NormalizedFloatTranslator>(d.path);
        ASSERT_NE(bound, nullptr);
        bound->setValue(float(d.start), 0, 0);
        QCoreApplication::processEvents();
        ASSERT_NEAR(value(d.path), d.start, 1e-6);

        // The window moved so that the control is 20 pixels from the screen's edge the drag
        // goes to: a pointer that went along would stop there.
        const QPointF at = centreOf(control);
        const QPoint global = view()->mapToGlobal(at.toPoint());
        const int edgeDistance = 20;
        view()->window()->move(view()->window()->pos()
                               + (d.dy != 0 ? QPoint(0, screen.top() + edgeDistance - global.y())
                                            : QPoint(screen.left() + edgeDistance - global.x(), 0)));
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] {
                const QPoint now = view()->mapToGlobal(at.toPoint());
                return d.dy != 0 ? now.y() == screen.top() + edgeDistance : now.x() == screen.left() + edgeDistance;
            },
            kPatienceMs));
        const QPoint anchor = view()->mapToGlobal(at.toPoint());

        // The whole drag: four times the way to the edge, still inside the control's range.
        const double travel = control->property("travel").toDouble();
        const double scale = control->mapToScene(QPointF(100, 100)).x() - control->mapToScene(QPointF(0, 0)).x();
        const int total = 4 * edgeDistance;
        ASSERT_LT(total, travel * scale / 100.0 * 0.95) << "the control's travel is too short for the drag";

        zem::coregraphics::FakePointerBackEnd pointer(anchor);
        zem::coregraphics::ScopedBackEnd usePointer(&pointer);
        mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(pointer.isHidden());
        // The first motion after a press counts as none.
        mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        const int step = 5;
        double last = value(d.path);
        for (int moved = step; moved <= total; moved += step) {
            pointer.moveMouse(d.dx * step, d.dy * step);
            mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            const double now = value(d.path);
            // Beyond the edge as before it: every motion moves the value.
            EXPECT_NE(now, last) << "after " << moved << " pixels";
            EXPECT_EQ(d.dy != 0 ? now > last : now < last, true) << "after " << moved << " pixels";
            last = now;
            // The pointer stays where the drag began.
            EXPECT_EQ(pointer.position(), anchor);
        }
        const double expected = d.start + (d.dy != 0 ? 1.0 : -1.0) * total / (travel * scale / 100.0);
        EXPECT_NEAR(value(d.path), expected, 0.01);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(pointer.isHidden());
        EXPECT_FALSE(zem::coregraphics::isMouseDetached());
        view()->window()->move(windowAt);
        QCoreApplication::processEvents();
    }
}

TEST_F(SkinMixer, TheWheelStepsKnobsAndFaders)
{
    const struct
    {
        const char* control;
        const char* path;
        int notches;
        double change;
    } turns[] = {
        {"mixer.channel3.high", "/Engine/Deck3/Mixer/EqHigh", 3, 3.0 / 50.0},
        {"mixer.channel3.high", "/Engine/Deck3/Mixer/EqHigh", -5, -5.0 / 50.0},
        {"mixer.channel3.fader", "/Engine/Deck3/Mixer/Volume", -2, -2.0 / 50.0},
        {"mixer.crossfader", "/Engine/Master/Crossfader", 1, 1.0 / 50.0},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(t.control);
        QQuickItem* control = item(QLatin1String(t.control));
        ASSERT_NE(control, nullptr);
        translator<NormalizedFloatTranslator>(t.path)->setValue(0.5f, 0, 0);
        QCoreApplication::processEvents();
        const QPointF at = centreOf(control);
        mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        QWheelEvent wheel(at, view()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120 * t.notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view(), &wheel);
        QCoreApplication::processEvents();
        // Within the half step the equaliser's values are kept at.
        EXPECT_NEAR(value(t.path), 0.5 + t.change, 0.005);
    }
}

/** The pixels of the knob's dial drawn in its accent colour: how much of its arc is lit. */
int litArc(const QImage& shown, QQuickItem* knob)
{
    const QColor accent = knob->property("accent").value<QColor>();
    const QRect area = knob->mapRectToScene(QRectF(0, 0, knob->width(), knob->width())).toAlignedRect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shown.valid(x, y) && near(shown.pixelColor(x, y), accent, 24))
                ++count;
    return count;
}

TEST_F(SkinMixer, AKnobsArcGrowsFromItsMinimumOrFromTheCentreOfACutAndBoostKnob)
{
    struct Case
    {
        const char* knob;
        const char* path;
        float low;
        float middle;
        float high;
    };
    // The master level: nothing lit at silence, all of it at full. The equaliser (deck A's
    // orange, apart from the pale pointer): nothing lit at its centre, as much either way at
    // the ends.
    const Case cases[] = {
        {"mixer.masterVolume", "/Engine/Master/MasterVolume", 0.0f, 0.5f, 1.0f},
        {"mixer.channel1.high", "/Engine/Deck1/Mixer/EqHigh", 0.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        QQuickItem* knob = item(QLatin1String(c.knob));
        ASSERT_NE(knob, nullptr);
        auto* level = translator<NormalizedFloatTranslator>(c.path);
        ASSERT_NE(level, nullptr);
        const float before = level->value();
        int lit[3] = {};
        const float values[3] = {c.low, c.middle, c.high};
        for (int i = 0; i < 3; ++i) {
            level->setValue(values[i], 0, 0);
            ASSERT_TRUE(testsupport::processEventsUntil(
                [&] { return std::abs(knob->property("value").toDouble() - values[i]) < 1e-4; }, kPatienceMs));
            // The dial repaints on a later frame than the one that sees the change: what it
            // shows is what two frames in a row agree on.
            int last = -1;
            ASSERT_TRUE(testsupport::processEventsUntil(
                [&] {
                    const int now = litArc(grab(), knob);
                    const bool settled = now == last;
                    last = now;
                    return settled;
                },
                kPatienceMs));
            lit[i] = last;
        }
        if (QLatin1String(c.knob) == QLatin1String("mixer.masterVolume")) {
            view()->grabFramebuffer().save(QStringLiteral("/tmp/skinmixer-knobs-silent.png"));
            EXPECT_LT(lit[0], 3) << "silence lights nothing";
            EXPECT_GT(lit[1], 20);
            EXPECT_GT(lit[2], lit[1] + 20) << "full is more than half";
        } else {
            EXPECT_LT(lit[1], 3) << "the centre lights nothing";
            EXPECT_GT(lit[0], 20);
            EXPECT_NEAR(lit[0], lit[2], std::max(lit[0], lit[2]) / 4) << "cut and boost light alike";
        }
        level->setValue(before, 0, 0);
    }
}

// --- Texts and colours ----------------------------------------------------------------------

TEST_F(SkinMixer, EveryTextOfTheMixerAndTheSnapshotsIsTheProgramsTextItem)
{
    for (const char* panel : {"mixer", "snapshots"}) {
        SCOPED_TRACE(panel);
        QQuickItem* root = item(QLatin1String(panel));
        ASSERT_NE(root, nullptr);
        std::vector<QQuickItem*> items {root};
        int texts = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const QList<QQuickItem*> children = items[i]->childItems();
            items.insert(items.end(), children.begin(), children.end());
            EXPECT_STRNE(items[i]->metaObject()->className(), "QQuickText") << items[i]->objectName().toStdString();
            auto* text = qobject_cast<ScalableText*>(items[i]);
            if (text == nullptr)
                continue;
            ++texts;
            // A caption that is shown takes room: a text squeezed to nothing shows no word.
            if (text->isVisible() && !text->text().isEmpty()) {
                EXPECT_GE(text->width(), QFontMetricsF(text->font()).horizontalAdvance(text->text().left(1)))
                    << text->text().toStdString();
                EXPECT_GT(text->height(), 0.0) << text->text().toStdString();
            }
        }
        EXPECT_GT(texts, 3);
    }
    // A knob's caption is drawn in the skin's label face.
    auto* caption = qobject_cast<ScalableText*>(item(QStringLiteral("mixer.masterVolume.label")));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("MASTER"));
    EXPECT_GT(caption->implicitWidth(), 10.0);
    EXPECT_EQ(caption->font().weight(), int(QFont::Bold));
}

TEST_F(SkinMixer, ADuplicatedSchemeWithOtherColoursReColoursTheMixerWhenSelected)
{
    struct Look
    {
        QColor deckA;
        QColor background;
        QColor highlight;
        QColor text;
    };
    const auto current = [] {
        Look look;
        look.deckA = QColor(translator<StringTranslator>("/Scheme/DeckA")->string());
        look.background = QColor(translator<StringTranslator>("/Scheme/Background")->string());
        look.highlight = QColor(translator<StringTranslator>("/Scheme/Highlight")->string());
        look.text = QColor(translator<StringTranslator>("/Scheme/Font/Light")->string());
        return look;
    };
    // What the mixer shows of a look: a channel head in the deck colour, the channel strip in
    // the raised grey of the background, the master knob's accent in the highlight and its
    // caption in the dimmed text colour.
    const auto expectShown = [](const Look& look, const char* what) {
        SCOPED_TRACE(what);
        QQuickItem* head = item(QStringLiteral("mixer.channel1.head"));
        QQuickItem* channel = item(QStringLiteral("mixer.channel1"));
        QQuickItem* knob = item(QStringLiteral("mixer.masterVolume"));
        QQuickItem* caption = item(QStringLiteral("mixer.masterVolume.label"));
        ASSERT_TRUE(head != nullptr && channel != nullptr && knob != nullptr && caption != nullptr);
        const QImage shown = grab();
        const QColor headShown = pixelOf(shown, head, QPointF(3, 3));
        EXPECT_TRUE(near(headShown, look.deckA)) << name(headShown) << " for " << name(look.deckA);
        const QColor strip = pixelOf(shown, channel, QPointF(3, channel->height() / 2.0));
        const QColor raised = tinted(look.background, Qt::white, 0x13);
        EXPECT_TRUE(near(strip, raised)) << name(strip) << " for " << name(raised);
        EXPECT_EQ(knob->property("accent").value<QColor>(), look.highlight);
        const QColor dim = tinted(look.background, look.text, int(0.6 * 255));
        EXPECT_TRUE(near(caption->property("color").value<QColor>(), dim))
            << name(caption->property("color").value<QColor>()) << " for " << name(dim);
    };

    selectScheme(QStringLiteral("Default"));
    const Look base = current();
    expectShown(base, "the default scheme");

    // The DJ changes colours and keeps them as a scheme of their own.
    const Look night {QColor(0x30, 0x60, 0xC0), QColor(0x24, 0x1C, 0x10), QColor(0xD0, 0x40, 0x90),
                      QColor(0xB0, 0xE0, 0xB0)};
    setText("/Scheme/DeckA", night.deckA.name());
    setText("/Scheme/Background", night.background.name());
    setText("/Scheme/Highlight", night.highlight.name());
    setText("/Scheme/Font/Light", night.text.name());
    setText("/GUI/DuplicateScheme", QStringLiteral("Night"));
    EXPECT_EQ(translator<StringListTranslator>("/GUI/SelectScheme")->string(), QStringLiteral("Night"));
    expectShown(night, "the new scheme, as duplicated");

    selectScheme(QStringLiteral("Default"));
    expectShown(base, "back to the default scheme");
    selectScheme(QStringLiteral("Night"));
    expectShown(night, "the new scheme, selected again");
    view()->grabFramebuffer().save(QStringLiteral("/tmp/skinmixer-night.png"));

    selectScheme(QStringLiteral("Default"));
    expectShown(base, "the default scheme at the end");
}

} // namespace SkinMixerTest_cpp

int main(int argc, char** argv)
{
    // The skin is a copy, since choosing and duplicating schemes writes into its folder; the
    // program finds it by a path relative to the sources.
    const QString sources = qEnvironmentVariable("ZORVANE_SOURCE_DIR");
    QTemporaryDir copy;
    const QString skin = copy.path() + QStringLiteral("/Default");
    apptest::copySkinFolder(sources + QStringLiteral("/resources/Skins/Default"), skin);
    const QByteArray relative = QDir(sources).relativeFilePath(skin).toLocal8Bit();
    return apptest::runInProcessProgramTests(argc, argv, relative.constData());
}
