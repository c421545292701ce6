// The clones a background job works on: the GUI thread makes them while a worker holds the
// library's one lock for a whole page, so a clone takes its root and current folder from its
// original instead of asking the database, and stands where the original stood.
#include "foundation/state/StateMap.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/providers/CrateProvider.h"
#include "library/providers/DBDataProvider.h"
#include "library/providers/PlayListProvider.h"
#include "library/watch/CrateStateWatch.h"
#include "library/watch/PlaylistStateWatch.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

namespace ProviderClonesTest_cpp {

using namespace librarytest;

struct CloneCase
{
    const char* name;
    const char* root;
    const char* rootName;
    std::function<SqlDataProvider*(DatabaseController&)> make;
};

void PrintTo(const CloneCase& param, std::ostream* out)
{
    *out << param.name;
}

zem::refptr<StateMap> g_map;

const CloneCase kCases[] = {
    {"Database", "/Database/", "DataBase",
     [](DatabaseController& database) -> SqlDataProvider* { return new DBDataProvider(database); }},
    {"Crates", "/Crates/", "Crates",
     [](DatabaseController& database) -> SqlDataProvider* {
         return new CrateProvider(QSharedPointer<CrateStateWatch>(new CrateStateWatch), database);
     }},
    {"Playlists", "/PlayLists/", "Playlists",
     [](DatabaseController& database) -> SqlDataProvider* {
         return new PlayListProvider(QSharedPointer<PlaylistStateWatch>(new PlaylistStateWatch), g_map.get(), database);
     }},
};

class ProviderClone : public ::testing::TestWithParam<CloneCase>
{
protected:
    static void SetUpTestSuite() { g_map = new StateMap(new TranslatorFactory, nullptr, true); }
    static void TearDownTestSuite() { g_map = nullptr; }

    LibraryDatabaseRig rig;
};

TEST_P(ProviderClone, IsMadeWhileAnotherThreadHoldsTheDatabaseAndStandsWhereItsOriginalStood)
{
    const CloneCase& param = GetParam();
    std::unique_ptr<SqlDataProvider> original(param.make(*rig.controller));
    ASSERT_TRUE(original->rootFolder());
    const FolderPtr inner = rig.addFolder(QLatin1String(param.root) + QStringLiteral("inner"), original->rootFolder());
    rig.store(inner, makeSongs(3));
    ASSERT_TRUE(original->cd(inner));

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool gateOpen = false;
    bool cloned = false;
    // A worker reading a long page: it holds the lock until the gate opens.
    std::thread holder([&] {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        std::unique_lock<std::mutex> lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return gateOpen; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    std::unique_ptr<IDataProvider> clone;
    std::thread cloner([&] {
        clone.reset(original->clone());
        std::lock_guard<std::mutex> lock(mutex);
        cloned = true;
        changed.notify_all();
    });
    bool clonedWhileHeld = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Only a clone that waits for the lock runs out of this.
        clonedWhileHeld = changed.wait_for(lock, std::chrono::seconds(30), [&] { return cloned; });
        gateOpen = true;
        changed.notify_all();
    }
    holder.join();
    cloner.join();
    EXPECT_TRUE(clonedWhileHeld) << "the clone waited for the database lock";

    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->type(), QLatin1String(param.root));
    ASSERT_TRUE(clone->rootFolder());
    EXPECT_EQ(clone->rootFolder()->id(), original->rootFolder()->id());
    EXPECT_EQ(clone->rootFolder()->path(), QLatin1String(param.root));
    EXPECT_EQ(clone->rootFolder()->name(), QLatin1String(param.rootName));
    ASSERT_TRUE(clone->pwd());
    EXPECT_EQ(clone->pwd()->id(), inner->id());
    EXPECT_EQ(clone->songsCount(), 3);

    // The clone then goes its own way; its original stays.
    ASSERT_TRUE(clone->cd(clone->rootFolder()));
    EXPECT_EQ(original->pwd()->id(), inner->id());
    // A clone's clone stands where the clone stood.
    std::unique_ptr<IDataProvider> again(clone->clone());
    ASSERT_TRUE(again->pwd());
    EXPECT_EQ(again->pwd()->id(), original->rootFolder()->id());
}

INSTANTIATE_TEST_SUITE_P(Roots, ProviderClone, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CloneCase>& info) { return info.param.name; });

} // namespace ProviderClonesTest_cpp
