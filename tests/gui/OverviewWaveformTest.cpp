// The overview item as a skin makes it, bound to a deck's store: where the now line goes
// on a long track and when it repaints, a store without a track, what the colour and flag
// properties rebuild, how the store's signals reach the pictures, and a scaled overview in
// a window (the .xvfb run).
#include "controls/waveform/WaveformSampler.h"
#include "gui/GuiQmlTypes.h"
#include "gui/waveform/OverviewWaveformPainter.h"
#include "gui/waveform/QmlWaveformOverviewWidget.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/gui/support/OverviewTestSupport.h"
#include "tests/gui/support/WaveformTestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace OverviewWaveformTest_cpp {

using overviewtest::canvasImage;
using overviewtest::columnsInRow;
using overviewtest::fillEven;
using overviewtest::isBlank;
using overviewtest::isColor;
using overviewtest::kLength;
using overviewtest::rowsWith;

// With a track of 8000000 samples this width makes one pixel 10000 samples. The column numbers in
// the tests rest on it too: half a track is column 400 and a quarter is column 200.
constexpr int kWidth = 800;
constexpr int kHeight = 60;

// Puts the picture into one fixed pixel format, so the colour helpers read the same layout
// whatever format the platform keeps its pixmaps in. The result is a copy and does not follow
// later redraws.
QImage pictureOf(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

/** Counts its paints, to tell a repaint from none. */
class CountingOverview : public QmlWaveformOverviewWidget
{
public:
    using QmlWaveformOverviewWidget::QmlWaveformOverviewWidget;

    void paint(QPainter* painter) override
    {
        // The count goes up before the real painting, which still runs, so the window shows what
        // the plain item would show.
        ++paints;
        QmlWaveformOverviewWidget::paint(painter);
    }

    int paints = 0;
};

/** A QML engine that makes the item as a skin does, with deck 0's store as "store". */
class OverviewItem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both types have to be known to QML before makeItem() compiles its text, and the context
        // property has to exist by then as well, because that text binds the sampler to the name
        // "store".
        Pellor::registerGuiQmlTypes();
        WaveformSampler::registerQmlType();
        m_engine.rootContext()->setContextProperty(QStringLiteral("store"), &m_store);
    }

    void TearDown() override
    {
        // The item goes first, while the log still captures, so a message from its destruction
        // fails the test just as a QML warning during the test does.
        m_item.reset();
        const QStringList messages = m_log.messages();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    }

    /** An 800 x 60 overview bound to the store, with further property lines. */
    QmlWaveformOverviewWidget* makeItem(const QString& properties = QString())
    {
        QQmlComponent component(&m_engine);
        // The extra property lines are filled in last, so a percent sign with a digit inside them
        // is not taken for a place to fill. They follow the sampler line, each on its own line or
        // parted by semicolons.
        component.setData(QStringLiteral("import QtQuick 2.0\nimport Pellor 1.0\n"
                                         "QmlWaveformOverviewWidget { width: %1; height: %2; sampler: store\n%3\n}\n")
                              .arg(kWidth)
                              .arg(kHeight)
                              .arg(properties)
                              .toUtf8(),
                          QUrl());
        // The created object has no parent, so the fixture owns it, and a second call would
        // replace the first item. Text that does not compile, or a root of another type, gives
        // null here, and the error string then says why.
        m_item.reset(qobject_cast<QmlWaveformOverviewWidget*>(component.create()));
        EXPECT_NE(m_item, nullptr) << component.errorString().toStdString();
        if (m_item) {
            // Shows that the QML binding reached the item, which the tests rely on when they
            // change the store and expect the item to follow.
            EXPECT_EQ(m_item->sampler(), &m_store);
        }
        return m_item.get();
    }

    /** One frame painted into a picture of the item's size, as the scene graph would. */
    QImage paintFrame()
    {
        QImage image = canvasImage(kWidth, kHeight);
        QPainter painter(&image);
        m_item->paint(&painter);
        // The painter has to let go of the image before it is returned, since a painter must not
        // be active on an image that is handed on.
        painter.end();
        return image;
    }

    // Members are destroyed in reverse order: the item, the engine, the store and then the log.
    // The item and the QML context can therefore point at the store for as long as they live.
    LogCapture m_log;
    WaveformSampler m_store {0};
    QQmlEngine m_engine;
    std::unique_ptr<QmlWaveformOverviewWidget> m_item;
};

struct PositionStep
{
    // The value handed to the property, the position read back after it was limited to the track,
    // and the column expected for it.
    int set;
    int stored;
    int nowX;
};

TEST_F(OverviewItem, OnALongTrackTheNowLineMovesByWholeRoundedPixels)
{
    // 10000 samples a pixel; 8000000 times 800 does not fit 32 bits.
    m_store.setTrackLength(8000000);
    makeItem();
    // 15000 is 1.5 pixels and rounds to 2, 24999 is just under 2.5 and stays at 2, and 25000 is
    // exactly 2.5 and goes up to 3. A position past the end is held at the track length, which
    // gives 800, one beyond the last column; a negative one is held at 0.
    const PositionStep steps[] = {
        {15000, 15000, 2},       {24999, 24999, 2},       {25000, 25000, 3},
        {4000000, 4000000, 400}, {9000000, 8000000, 800}, {-5, 0, 0},
    };
    for (const PositionStep& step : steps) {
        // Setting by name goes through the meta-object, as a skin's binding does, so the
        // property's registration is tested along with its setter.
        m_item->setProperty("trackPosition", step.set);
        EXPECT_EQ(m_item->trackPosition(), step.stored) << step.set;
        EXPECT_EQ(m_item->nowX(), step.nowX) << step.set;
    }
}

TEST_F(OverviewItem, WithoutAStoreTrackPositionsAreIgnored)
{
    makeItem();
    // The item is bound first and then released, so this covers the way back to having no store.
    // The position then reads -1, unlike a store without a track, where it reads 0.
    m_item->setSampler(nullptr);
    m_item->setProperty("trackPosition", 1000);
    EXPECT_EQ(m_item->trackPosition(), -1);
    EXPECT_EQ(m_item->nowX(), 0);
}

TEST_F(OverviewItem, AStoreWithoutATrackDrawsOnlyTheBorders)
{
    // Both markers are set although the track length is zero, and all the pens are red, so a
    // marker or now line drawn by mistake would show up in the pictures below.
    m_store.setCueMarker(1000);
    m_store.setLoopInMarker(1000);
    makeItem(QStringLiteral("waveformBordersPenColor: \"red\"; cueMarkerPenColor: \"red\"; "
                            "nowLinePenColor: \"red\"; loopMarkerPenColor: \"red\""));
    m_item->setProperty("trackPosition", 1000);
    // With a length of 0 the range for positions is empty, so 1000 is held at 0.
    EXPECT_EQ(m_item->trackPosition(), 0);
    EXPECT_EQ(m_item->nowX(), 0);
    // The picture has to exist, so that blank in the next check means transparent pixels and not a
    // missing pixmap.
    ASSERT_FALSE(m_item->markerPixmap().isNull());
    EXPECT_TRUE(isBlank(pictureOf(m_item->markerPixmap())));

    const QImage frame = paintFrame();
    // Gathers each row that has at least one pixel that is not fully transparent. A stray mark
    // anywhere in the frame adds a row and breaks the comparison.
    std::set<int> drawnRows;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (frame.pixelColor(x, y).alpha() != 0)
                drawnRows.insert(y);
        }
    }
    // The top offset 2, and the bottom offset 13 with the borders width 2 above it.
    EXPECT_EQ(drawnRows, (std::set<int> {2, kHeight - 15}));
}

TEST_F(OverviewItem, ARemainingColourRebuildsThePicturesAndAnElapsedOneDrawsOverThem)
{
    fillEven(m_store);
    makeItem(QStringLiteral("waveformRemainingPenWidth: 5; waveformElapsedPenWidth: 5; "
                            "waveformElapsedLoopPenWidth: 5; waveformElapsedPenColor: \"blue\""));
    // The painter stays the same object through the property changes below, so one pointer is
    // enough, but its pixmaps have to be fetched again after each change.
    const OverviewWaveformPainter* painter = m_item->waveformPainter();
    const std::vector<int> wide = rowsWith(pictureOf(painter->elapsedPixmap()), 400, Qt::blue);
    ASSERT_FALSE(wide.empty());
    // The new widths leave the existing pictures alone and take effect at the next drawing. Had
    // they rebuilt the pictures, the blue lines would already be thin and the green ones would
    // cover them completely.
    for (const char* width : {"waveformRemainingPenWidth", "waveformElapsedPenWidth", "waveformElapsedLoopPenWidth"})
        m_item->setProperty(width, 1);

    // Drawn over the wide lines: the old colour still shows at their ends.
    m_item->setProperty("waveformElapsedPenColor", QColor(Qt::green));
    QImage elapsed = pictureOf(painter->elapsedPixmap());
    const std::vector<int> thin = rowsWith(elapsed, 400, Qt::green);
    ASSERT_FALSE(thin.empty());
    EXPECT_LT(thin.size(), wide.size());
    EXPECT_FALSE(rowsWith(elapsed, 400, Qt::blue).empty());

    // From empty: only the thin lines are left, in all three pictures.
    m_item->setProperty("waveformRemainingPenColor", QColor(Qt::cyan));
    // The earlier image is a copy from before the rebuild, so it has to be taken again.
    elapsed = pictureOf(painter->elapsedPixmap());
    EXPECT_TRUE(rowsWith(elapsed, 400, Qt::blue).empty());
    EXPECT_EQ(rowsWith(elapsed, 400, Qt::green), thin);
    EXPECT_EQ(rowsWith(pictureOf(painter->remainingPixmap()), 400, Qt::cyan), thin);
    // The loop colour is not set in this test, so magenta is the one the item starts with. Only
    // the number of rows is compared here, not their places.
    EXPECT_EQ(rowsWith(pictureOf(painter->elapsedLoopPixmap()), 400, Qt::magenta).size(), thin.size());
}

TEST_F(OverviewItem, TogglingADrawingFlagRebuildsTheMarkersAndItsValueDoesNothing)
{
    fillEven(m_store);
    // Half the track puts the cue at column 400 of 800, which the exact check below expects.
    m_store.setCueMarker(kLength / 2);
    makeItem(QStringLiteral("cueMarkerPenColor: \"red\"; topOffset: 0"));
    // Fetches the pixmap on each call, so it looks at the picture as it is after the latest step.
    const auto cueShown = [this] { return !columnsInRow(pictureOf(m_item->markerPixmap()), 20, Qt::red).empty(); };
    EXPECT_TRUE(cueShown());
    EXPECT_EQ(columnsInRow(pictureOf(m_item->markerPixmap()), 20, Qt::red), std::vector<int> {400});

    // The steps build on each other. The flag starts as true, so setting true again rebuilds
    // nothing; the first false rebuilds the picture without the cue, a second false does nothing,
    // and true brings the cue back.
    const struct
    {
        bool value;
        bool rebuilt;
        bool shown;
    } steps[] = {{true, false, true}, {false, true, false}, {false, false, false}, {true, true, true}};
    for (const auto& step : steps) {
        // A pixmap's cache key changes when it is replaced or drawn on, so comparing keys finds a
        // rebuild even if the pixels come out the same.
        const qint64 before = m_item->markerPixmap().cacheKey();
        m_item->setProperty("drawCueMarker", step.value);
        EXPECT_EQ(m_item->markerPixmap().cacheKey() != before, step.rebuilt) << step.value;
        EXPECT_EQ(cueShown(), step.shown) << step.value;
    }
}

TEST_F(OverviewItem, BindingTheSameStoreAgainChangesNothing)
{
    fillEven(m_store);
    makeItem();
    const OverviewWaveformPainter* painter = m_item->waveformPainter();
    const std::vector<qint64> before = {painter->remainingPixmap().cacheKey(), painter->elapsedPixmap().cacheKey(),
                                        painter->elapsedLoopPixmap().cacheKey(), m_item->markerPixmap().cacheKey()};
    m_item->setSampler(&m_store);
    const std::vector<qint64> after = {painter->remainingPixmap().cacheKey(), painter->elapsedPixmap().cacheKey(),
                                       painter->elapsedLoopPixmap().cacheKey(), m_item->markerPixmap().cacheKey()};
    EXPECT_EQ(after, before);
}

TEST_F(OverviewItem, TheStoresSignalsReachThePictures)
{
    // Only the first half of the track is loaded, which is columns 0 to 399. Column 300 therefore
    // has a line and column 600 has none until the rest arrives.
    fillEven(m_store, kLength, 0.5f, 0.5);
    makeItem(QStringLiteral("waveformRemainingPenColor: \"yellow\"; cueMarkerPenColor: \"red\"; topOffset: 0"));
    const OverviewWaveformPainter* painter = m_item->waveformPainter();
    const auto drawn = [painter](int x) {
        return !rowsWith(pictureOf(painter->remainingPixmap()), x, Qt::yellow).empty();
    };
    EXPECT_TRUE(drawn(300));
    EXPECT_FALSE(drawn(600));

    // The rest of the track arrives.
    overviewtest::loadRest(m_store);
    EXPECT_TRUE(drawn(600));

    m_store.setCueMarker(kLength / 4);
    EXPECT_EQ(columnsInRow(pictureOf(m_item->markerPixmap()), 20, Qt::red), std::vector<int> {200});

    // Another store no longer reaches the item.
    WaveformSampler other(1);
    fillEven(other);
    m_item->setSampler(&other);
    // The cue moves in the store that was let go. The other store has no cue, so a red column here
    // would mean that the old connection still works.
    m_store.setCueMarker(kLength / 2);
    EXPECT_TRUE(columnsInRow(pictureOf(m_item->markerPixmap()), 20, Qt::red).empty());
    // Binding again draws from the store's present state, so the cue appears at 400, where it was
    // moved in the meantime, and not at its old column 200. It also releases the local store
    // before that goes out of scope.
    m_item->setSampler(&m_store);
    EXPECT_EQ(columnsInRow(pictureOf(m_item->markerPixmap()), 20, Qt::red), std::vector<int> {400});

    // A new track starts from nothing.
    m_store.newFile();
    EXPECT_FALSE(drawn(300));
    EXPECT_DOUBLE_EQ(painter->drawnFraction(), 0.0);
    EXPECT_TRUE(isBlank(pictureOf(m_item->markerPixmap())));
}

/** A window that shows the overview, painting only what changed, frame by frame. */
class OverviewWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp() also keeps the test body from running, so the window and item pointers
        // may stay null here.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "the offscreen platform cannot grab a Qt Quick window (the xvfb run of this test does)";
        m_window = std::make_unique<QQuickWindow>();
        // Leaves room for the overview at twice its size, 1600 x 120, with 40 pixels to spare each
        // way.
        m_window->resize(2 * kWidth + 40, 2 * kHeight + 40);
        // The scale goes on this parent and not on the overview, whose own size stays 800 x 60 as
        // it does inside a scaled skin.
        m_holder = new QQuickItem(m_window->contentItem());
        m_holder->setTransformOrigin(QQuickItem::TopLeft);
        m_item = new CountingOverview(m_holder);
        m_item->setSize(QSizeF(kWidth, kHeight));
        m_window->show();
        while (!m_window->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    /** Renders a frame and tells whether the overview was painted for it. */
    bool painted()
    {
        // Grabbing renders a frame at once and paints the item only if an update is pending, so a
        // changed count means that the last change asked for a repaint. Calling this without using
        // the result clears pending updates.
        const int before = m_item->paints;
        m_frame = m_window->grabWindow();
        EXPECT_FALSE(m_frame.isNull());
        return m_item->paints != before;
    }

    /** Outlives the window, whose item reads it to the end. */
    WaveformSampler m_store {0};
    std::unique_ptr<QQuickWindow> m_window;
    // Both items belong to the window through their parents, so these pointers must not be deleted
    // and are good only while the window lives.
    QQuickItem* m_holder = nullptr;
    CountingOverview* m_item = nullptr;
    QImage m_frame;
    // As the last member it is destroyed first and misses what the window logs while closing. The
    // tests check it at the end of their bodies.
    LogCapture m_log;
};

TEST_F(OverviewWindow, OnlyAChangeThatShowsRepaints)
{
    WaveformSampler& store = m_store;
    fillEven(store, 8000000, 0.5f);
    m_item->setSampler(&store);
    // Paints the first frame, so that the update caused by binding the store is not counted for
    // the first step.
    painted();

    // Each step starts from the state the one before left. Positions 15000 and 24999 both give
    // column 2, so the second needs no new frame, while 25000 gives column 3.
    const struct
    {
        const char* name;
        std::function<void()> change;
        bool repaints;
    } steps[] = {
        {"FirstPixelTwo", [&] { m_item->setTrackPosition(15000); }, true},
        {"StillPixelTwo", [&] { m_item->setTrackPosition(24999); }, false},
        {"PixelThree", [&] { m_item->setTrackPosition(25000); }, true},
        {"SameStore", [&] { m_item->setSampler(&store); }, false},
        {"SameFlag", [&] { m_item->setDrawCueMarker(true); }, false},
        {"NewFlag", [&] { m_item->setDrawCueMarker(false); }, true},
        {"FontWhilePlaying",
         [&] {
             // During playback a new font colour does not ask for a frame by itself. The next step
             // moves the now line to column 400 and does repaint.
             m_item->setPlaying(true);
             m_item->setQuickCueMarkerFontColor(Qt::red);
         },
         false},
        {"PositionWhilePlaying", [&] { m_item->setTrackPosition(4000000); }, true},
        {"FontWhenStopped",
         [&] {
             // Blue differs from the red set during playback, so this is a real change, and with
             // playback stopped it repaints at once.
             m_item->setPlaying(false);
             m_item->setQuickCueMarkerFontColor(Qt::blue);
         },
         true},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(painted(), step.repaints) << step.name;
    }
    EXPECT_TRUE(m_log.messages().isEmpty()) << m_log.messages().join('\n').toStdString();
}

TEST_F(OverviewWindow, AScaledOverviewDrawsInDevicePixels)
{
    // A track of drums, loaded, played to a third, with a cue and two quick cues.
    static const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 124.0, 40.0);
    WaveformSampler& store = m_store;
    waveformtest::fillStore(store, track);
    store.setCueMarker(track.length() / 8);
    store.setQuickCueMarker(0, track.length() / 2);
    store.setQuickCueMarker(1, track.length() / 4 * 3);
    store.setLoopInMarker(track.length() / 5);
    store.setLoopOutMarker(track.length() / 4);
    waveformtest::MarkerPicture picture(14, 20, QColor(230, 120, 0), 11, 0);
    QFont font;
    font.setPixelSize(9);
    m_item->setSvgQuickCueMarker(picture.marker());
    m_item->setQuickCueMarkerFont(font);
    m_item->setQuickCueMarkerFontColor(Qt::white);
    m_item->setQuickCueMarkerLabelPosition(0);
    m_item->setWaveformRemainingPenColor(QColor(90, 160, 255));
    m_item->setWaveformElapsedPenColor(QColor(110, 110, 110));
    m_item->setWaveformBordersPenColor(QColor(200, 200, 200));
    m_item->setNowLinePenColor(Qt::red);
    m_item->setNowLinePenWidth(2);
    m_item->setCueMarkerPenColor(Qt::yellow);
    m_item->setLoopMarkerPenColor(Qt::green);
    m_item->setSampler(&store);
    // The position comes after the store, because an item without a store ignores positions.
    m_item->setTrackPosition(track.length() / 3);
    m_holder->setScale(2);
    ASSERT_TRUE(painted());
    // For a look at it: ZORVANE_OVERVIEW_PICTURE names where the frame goes.
    const QString picturePath = qEnvironmentVariable("ZORVANE_OVERVIEW_PICTURE");
    if (!picturePath.isEmpty())
        m_frame.save(picturePath);

    // The item draws on a canvas of 1600 x 120 device pixels, although its own size is still 800 x
    // 60.
    EXPECT_EQ(m_item->canvas().size(), QSize(2 * kWidth, 2 * kHeight));
    const QImage frame = m_frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QColor borders(200, 200, 200);
    // The offsets 2 and 13 in device pixels: rows 4 and 120 - 26 - 2.
    EXPECT_TRUE(isColor(frame.pixelColor(1000, 4), borders));
    // The offset of 13 doubles to 26, but the 2 for the border's width stays as it is: 120 - 26 -
    // 2 is row 92.
    EXPECT_TRUE(isColor(frame.pixelColor(1000, 2 * kHeight - 28), borders));
    // A third of 1600 is 533, so the now line is counted in device pixels as well.
    const int nowX = 2 * kWidth / 3;
    EXPECT_EQ(m_item->nowX(), nowX);
    EXPECT_TRUE(isColor(frame.pixelColor(nowX, 2 * kHeight / 2), Qt::red));
    // Left of the now line the elapsed colour, right of it the remaining one.
    bool elapsed = false;
    bool remaining = false;
    // Rows 10 to 89 lie between the borders at 4 and 92. Column 433 is past the end of the loop at
    // 400, so the loop colour does not apply, and column 633 is before the first quick cue at 800.
    // One matching row is enough, as the height of the lines depends on the sound.
    for (int y = 10; y < 90; ++y) {
        elapsed = elapsed || isColor(frame.pixelColor(nowX - 100, y), QColor(110, 110, 110));
        remaining = remaining || isColor(frame.pixelColor(nowX + 100, y), QColor(90, 160, 255));
    }
    EXPECT_TRUE(elapsed);
    EXPECT_TRUE(remaining);

    // A new offset equal to the old one in device pixels still moves the border.
    m_item->setTopOffset(4);
    ASSERT_TRUE(painted());
    const QImage moved = m_frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The new offset of 4 doubles to row 8, and the next check makes sure that the old border at
    // row 4 was cleared.
    EXPECT_TRUE(isColor(moved.pixelColor(1000, 8), borders));
    EXPECT_FALSE(isColor(moved.pixelColor(1000, 4), borders));
    EXPECT_TRUE(m_log.messages().isEmpty()) << m_log.messages().join('\n').toStdString();
}

} // namespace OverviewWaveformTest_cpp
