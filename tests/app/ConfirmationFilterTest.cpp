// The confirmation mechanism with a filter of the test's own on a real property of a real
// state map, its questions asked in the test skin's message box of a real main window and
// answered with the box's keys: what passes, what is refused, what is held and re-sent once,
// changes from a worker thread, and a filter that goes while its box is open. ctest runs it
// offscreen and, where xvfb-run exists, once more in an X server.
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/dialogs/MessageBoxButton.h"
#include "app/filters/ActionFilter.h"
#include "app/gui/PellorGUI.h"
#include "app/qml/PatchQml.h"
#include "app/script/PellorScriptRoot.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/state/Property.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TSUtils.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/SkinFolders.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/controls/support/FreshHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ConfirmationFilterTest_cpp {

constexpr const char* kNamePath = "/Test/Confirm/Name";
constexpr const char* kSwitchPath = "/Test/Confirm/Switch";

/** Decides by the message type with the codes the test sets, asks "Apply?" with "Yes" (Y)
    and "No" (N), and records what it was asked and where its boxes were built. */
class AskingFilter : public ActionFilter
{
public:
    AskingFilter(StateMap* map, PellorScriptRoot* root, const char* path)
        : ActionFilter(map, root, QString::fromLatin1(path), -1)
        , m_property(map->getProperty(path))
    {
        m_property->addFilter(this);
    }
    ~AskingFilter() override { unregister(); }

    int checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_consulted.push_back({type, state});
        return type == StateChannel::Modify ? modifyCode.load() : replaceCode.load();
    }

    QObject* createMessageBox() override
    {
        boxThreads.push_back(QThread::currentThread());
        const QList<MessageBoxButton> buttons {MessageBoxButton(QStringLiteral("Yes"), {QKeySequence(Qt::Key_Y)}, 1),
                                               MessageBoxButton(QStringLiteral("No"), {QKeySequence(Qt::Key_N)}, 0)};
        return scriptRoot()->createMessageBox(QStringLiteral("Exclusive"), QStringLiteral("Confirm"),
                                              QStringLiteral("Apply?"), buttons);
    }

    /** The types of the changes the filter was consulted about, in order. */
    std::vector<int> consultedTypes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<int> types;
        for (const auto& entry : m_consulted)
            types.push_back(entry.first);
        return types;
    }
    void clearConsulted()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_consulted.clear();
    }

    std::atomic<int> replaceCode {2};
    std::atomic<int> modifyCode {2};
    std::vector<QThread*> boxThreads;

private:
    zem::refptr<Property> m_property;
    std::mutex m_lock;
    std::vector<std::pair<int, State>> m_consulted;
};

/** Counts the changes of the observed property. */
class ChangeCounter : public Property::Observer
{
public:
    void stateChanged(Property*) override { ++changes; }
    std::atomic<int> changes {0};
};

/**
    A main window (not shown) over a fresh state map, its skin a copy of the test skin, a
    string property and a switch, and a filter on the string property.
*/
class ConfirmationFilter : public ::testing::Test
{
protected:
    ConfirmationFilter()
    {
        apptest::copySkinFolder(qEnvironmentVariable("ZORVANE_SOURCE_DIR")
                                    + QStringLiteral("/tests/app/fixtures/TestSkin"),
                                m_skins.path() + QStringLiteral("/Default"));
        qputenv("PELLOR_GUI_SKINS_DIRECTORY", m_skins.path().toUtf8());
        patchQml();
        gui = std::make_unique<PellorGUI>(nullptr, map.get(), nullptr, nullptr);
        name = map->registerProperty(kNamePath, StringTranslator::createInitialState("none", false), true);
        filter = new AskingFilter(map.get(), root(), kNamePath);
        name->addObserver(&counter);
        counter.changes = 0;
    }
    ~ConfirmationFilter() override
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<DeclarativeMessageBox*>(window) != nullptr)
                delete window;
        }
        name->removeObserver(&counter);
        filter.reset();
        gui.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qunsetenv("PELLOR_GUI_SKINS_DIRECTORY");
    }

    PellorScriptRoot* root() const { return gui->scriptRoot(); }
    QString nameText() const { return StringTranslator::stringFromState(name->state()); }
    static State nameState(const char* text) { return StringTranslator::createInitialState(text, false); }
    bool replaceName(const char* text) { return map->stateReplace(kNamePath, nameState(text)); }

    /** The one box the script root lists, or null. */
    DeclarativeMessageBox* openBox() const
    {
        const QList<QObject*> boxes = root()->messageBoxes();
        return boxes.size() == 1 ? qobject_cast<DeclarativeMessageBox*>(boxes.first()) : nullptr;
    }

    /** Answers the open box with the key, as the user would. */
    void answer(Qt::Key key)
    {
        QPointer<DeclarativeMessageBox> box = openBox();
        ASSERT_TRUE(box);
        ASSERT_TRUE(box->isVisible());
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        QTest::keyClick(QApplication::activeWindow(), key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(box);
        EXPECT_TRUE(root()->messageBoxes().isEmpty());
    }

    controlstest::FreshHome m_home;
    QTemporaryDir m_skins;
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    std::unique_ptr<PellorGUI> gui;
    zem::refptr<Property> name;
    zem::refptr<AskingFilter> filter;
    ChangeCounter counter;
};

TEST_F(ConfirmationFilter, PassingAndRefusingCodesHoldNothingAndAskNothing)
{
    struct Case
    {
        const char* what;
        int code;
        bool passes;
    };
    const Case cases[] = {
        {"pass", 1, true},
        {"refuse", 0, false},
        {"an unknown code passes", 7, true},
        {"a negative code passes", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        name->set(nameState("none"), false);
        counter.changes = 0;
        filter->replaceCode = c.code;
        EXPECT_EQ(replaceName("judged"), c.passes);
        EXPECT_EQ(nameText(), c.passes ? QStringLiteral("judged") : QStringLiteral("none"));
        EXPECT_EQ(counter.changes.load(), c.passes ? 1 : 0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(root()->messageBoxes().isEmpty());
        EXPECT_TRUE(filter->boxThreads.empty());

        // Nothing held: a yes out of nowhere sends nothing.
        name->set(nameState("none"), false);
        counter.changes = 0;
        filter->resendState(1);
        EXPECT_EQ(nameText(), QStringLiteral("none"));
        EXPECT_EQ(counter.changes.load(), 0);
    }
}

TEST_F(ConfirmationFilter, AnAnswerAppliesTheHeldChangeOnlyOnYesAndOnlyOnce)
{
    struct Case
    {
        const char* what;
        Qt::Key key;
        const char* after;
        int changes;
    };
    const Case cases[] = {
        {"yes", Qt::Key_Y, "track X", 1},
        {"no", Qt::Key_N, "none", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        name->set(nameState("none"), false);
        counter.changes = 0;
        filter->clearConsulted();
        filter->boxThreads.clear();

        EXPECT_FALSE(replaceName("track X"));
        // Asked before the refusal returned, on the GUI thread, the property untouched.
        ASSERT_NE(openBox(), nullptr);
        EXPECT_TRUE(openBox()->isVisible());
        EXPECT_EQ(filter->boxThreads, std::vector<QThread*>({qApp->thread()}));
        EXPECT_EQ(nameText(), QStringLiteral("none"));

        answer(c.key);
        EXPECT_EQ(nameText(), QString::fromLatin1(c.after));
        EXPECT_EQ(counter.changes.load(), c.changes);
        // The re-sent copy passes without a second question.
        EXPECT_EQ(filter->consultedTypes(), std::vector<int>({StateChannel::Replace}));
        EXPECT_TRUE(root()->messageBoxes().isEmpty());

        // The same change again is judged again.
        name->set(nameState("none"), false);
        filter->replaceCode = 0;
        EXPECT_FALSE(replaceName("track X"));
        EXPECT_EQ(filter->consultedTypes().size(), 2u);
        EXPECT_EQ(nameText(), QStringLiteral("none"));
        filter->replaceCode = 2;
    }
}

TEST_F(ConfirmationFilter, AChangeFromAWorkerIsRefusedAtOnceAndAskedAboutOnTheGuiThread)
{
    std::atomic<int> result {-1};
    std::thread worker([&] { result = replaceName("from a worker") ? 1 : 0; });
    // Returns without the GUI thread's help: nothing runs the event loop meanwhile.
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(nameText(), QStringLiteral("none"));
    EXPECT_TRUE(filter->boxThreads.empty());
    EXPECT_TRUE(root()->messageBoxes().isEmpty());

    ASSERT_TRUE(testsupport::processEventsUntil([&] { return openBox() != nullptr; }));
    EXPECT_EQ(filter->boxThreads, std::vector<QThread*>({qApp->thread()}));
    EXPECT_TRUE(openBox()->isVisible());
    answer(Qt::Key_Y);
    EXPECT_EQ(nameText(), QStringLiteral("from a worker"));
    EXPECT_EQ(counter.changes.load(), 1);
}

TEST_F(ConfirmationFilter, WhileTheBoxIsOpenAnotherAskingChangeIsRefusedAndTheShownOneApplies)
{
    EXPECT_FALSE(replaceName("track X"));
    ASSERT_NE(openBox(), nullptr);

    // On the GUI thread and from a worker: refused, no box of its own, nothing replaced.
    EXPECT_FALSE(replaceName("track Y"));
    std::thread worker([&] { replaceName("track Z"); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(root()->messageBoxes().size(), 1);
    EXPECT_EQ(filter->boxThreads.size(), 1u);

    answer(Qt::Key_Y);
    EXPECT_EQ(nameText(), QStringLiteral("track X"));
    EXPECT_EQ(counter.changes.load(), 1);

    // Once answered, the next change asks again.
    EXPECT_FALSE(replaceName("track Y"));
    ASSERT_NE(openBox(), nullptr);
    answer(Qt::Key_Y);
    EXPECT_EQ(nameText(), QStringLiteral("track Y"));
}

TEST_F(ConfirmationFilter, AQuestionWithoutABoxDoesNotBlockTheNextOne)
{
    // Another exclusive question is open: no box for the filter, the change stays refused.
    QPointer<DeclarativeMessageBox> other =
        root()->createMessageBox(QStringLiteral("Exclusive"), QStringLiteral("Other"), QString(),
                                 {MessageBoxButton(QStringLiteral("Close"), {QKeySequence(Qt::Key_C)}, 1)});
    ASSERT_TRUE(other);
    EXPECT_FALSE(replaceName("track X"));
    EXPECT_EQ(root()->messageBoxes(), QList<QObject*>({other.data()}));
    other->done(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(replaceName("track Y"));
    ASSERT_NE(openBox(), nullptr);
    answer(Qt::Key_Y);
    EXPECT_EQ(nameText(), QStringLiteral("track Y"));
}

TEST_F(ConfirmationFilter, AHeldModifyPassesOnceAndTheReplaceItMakesIsJudged)
{
    zem::refptr<Property> toggle =
        map->registerProperty(kSwitchPath, TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
    zem::refptr<AskingFilter> switchFilter(new AskingFilter(map.get(), root(), kSwitchPath));
    switchFilter->replaceCode = 1;
    const State on = TSUtils::makeToggleValue(true, PayloadFields::ProgramSource, PayloadFields::PlainChange);

    EXPECT_FALSE(map->stateModify(kSwitchPath, on));
    EXPECT_FALSE(TwoStateTranslator::getStateFromState(toggle->state()));
    ASSERT_NE(openBox(), nullptr);
    answer(Qt::Key_Y);
    EXPECT_TRUE(TwoStateTranslator::getStateFromState(toggle->state()));
    EXPECT_EQ(switchFilter->consultedTypes(), std::vector<int>({StateChannel::Modify, StateChannel::Replace}));
    switchFilter.reset();
}

TEST_F(ConfirmationFilter, AFilterDestroyedWithItsBoxOpenSendsNothing)
{
    EXPECT_FALSE(replaceName("track X"));
    ASSERT_NE(openBox(), nullptr);
    filter.reset();
    // The property no longer lists it.
    EXPECT_EQ(name->localFilterCount(), 0);

    answer(Qt::Key_Y);
    EXPECT_EQ(nameText(), QStringLiteral("none"));
    EXPECT_EQ(counter.changes.load(), 0);
}

TEST_F(ConfirmationFilter, AQueuedQuestionOfADestroyedFilterIsDropped)
{
    std::thread worker([&] { replaceName("from a worker"); });
    worker.join();
    filter.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(root()->messageBoxes().isEmpty());
    EXPECT_EQ(nameText(), QStringLiteral("none"));
}

} // namespace ConfirmationFilterTest_cpp

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
