#pragma once
// Tells the DJ, in the skin's message box, that a recording stopped because its file could
// not be written; the log alone goes unseen during a set.
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"

#include <QObject>
#include <QPointer>

class PellorScriptRoot;
class Property;
class StateMap;

/**
    Listens to the engine for a recording given up (a full disk, a file that cannot be
    made) and shows one message box through the script root that names the file and what
    went wrong: a file written until the disk took no more keeps what was recorded; one that
    could not be made says why (its folder does not exist or cannot be written to). Without a
    message box in the skin the message is logged. Register it with the engine's listener; it must be removed there
    before it goes. Lives on the GUI thread; a report from another thread reaches it there
    through a queued call.
*/
class RecordingFailureReport : public QObject, public EngineObserver
{
    Q_OBJECT

public:
    /** root makes the boxes (may go first); map holds "/Engine/Master/RecordName". */
    RecordingFailureReport(PellorScriptRoot* root, StateMap* map, QObject* parent = nullptr);
    ~RecordingFailureReport() override;

    void abortingRecording() override;

private:
    void _show();

    QPointer<PellorScriptRoot> m_root;
    zem::refptr<Property> m_recordName;
};
