// The library database's fuzz target, as the harness runs it: a real library is opened,
// paged, added to and committed; the inputs the harness found faults with stay mended.
#include "tests/fuzz/targets/LibraryDatabaseTarget.h"
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <gtest/gtest.h>

namespace LibraryDatabaseFuzzTest_cpp {

using namespace librarytest;

// A library of 60 songs is written by the rig, read back as plain bytes and handed to the fuzz
// target, which works on a copy in its own folder.
TEST(LibraryDatabaseFuzzTarget, ARealLibraryIsOpenedUsedAndCommitted)
{
    QByteArray bytes;
    {
        LibraryDatabaseRig rig;
        const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
        // The id is fixed on the target's side, so the rig's folder must have been given exactly
        // that one; otherwise the count at the end would ask about another folder.
        ASSERT_EQ(crate->id(), fuzztargets::kLibraryDatabaseFolderId);
        rig.store(crate, makeSongs(60));
        // Closes the rig's database before its file is read, so that the bytes are not taken from
        // a library still in use.
        rig.controller.reset();
        QFile file(rig.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    const auto scratch = makeLibraryFolder();
    const fuzztargets::LibraryDatabaseOutcome outcome = fuzztargets::runLibraryDatabase(bytes, scratch->path());
    EXPECT_TRUE(outcome.opened);
    EXPECT_TRUE(outcome.committed);
    EXPECT_TRUE(outcome.consistent);

    DatabaseController controller;
    ASSERT_TRUE(controller.setDatabasePath(scratch->path()));
    const QSharedPointer<DatabaseEngine> engine = controller.transaction();
    const FolderPtr crate(new Folder(QStringLiteral("/Crates/A")));
    // A new Folder has id 0, so the stored row's id is set by hand.
    crate->setId(fuzztargets::kLibraryDatabaseFolderId);
    // 60 songs stored by the rig and one added by the target's run.
    EXPECT_EQ(engine->songsCount(crate), 61);
}

TEST(LibraryDatabaseFuzzTarget, SavedInputsAreOpenedOrRefusedSafely)
{
    ZORVANE_SAVED_INPUTS(inputs, "library_db")
    for (const auto& input : inputs) {
        // A folder per input, so that nothing left by one input is found by the next.
        const auto scratch = fuzztargets::regressionScratch("library_db");
        EXPECT_TRUE(fuzztargets::runLibraryDatabase(input.second, scratch->path()).consistent)
            << qPrintable(input.first);
    }
}

} // namespace LibraryDatabaseFuzzTest_cpp
