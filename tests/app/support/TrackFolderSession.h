#pragma once
// The whole program once for a suite of tests (tests/app/support/ProgramSession.h), with a
// scratch folder beside it for the tracks the tests load and the files the program writes.
#include "tests/app/support/ProgramSession.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <QString>

namespace apptest {

class TrackFolderSession : public ProgramSession
{
protected:
    static void SetUpTestSuite()
    {
        if (!inXServer())
            return;
        startProgram();
        s_folder = new enginetest::TestFolder;
    }
    static void TearDownTestSuite()
    {
        ProgramSession::TearDownTestSuite();
        delete s_folder;
        s_folder = nullptr;
    }

    /** Drums at a steady tempo, written into the folder as name: a dense waveform and beats for
        the analysis. Their path, or empty when they could not be written. */
    static QString writeDrums(const QString& name, double bpm, double seconds)
    {
        const SyntheticTracks::Track drums = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, bpm, seconds);
        const juce::File file = s_folder->file(name);
        if (!enginetest::writeWav(file, drums.left, drums.right, drums.sampleRate))
            return QString();
        return QString::fromStdString(file.getFullPathName().toStdString());
    }

    inline static enginetest::TestFolder* s_folder = nullptr;
};

} // namespace apptest
