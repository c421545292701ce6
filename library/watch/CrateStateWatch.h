#pragma once
#include "library/watch/DataProviderStateWatch.h"

/**
    The crates provider's change notifier. Besides the common reports it asks
    the removal question: a crate removal running on a worker thread emits
    removeFolderDialogCalled() and waits until the browser answers through
    CrateProvider::onRemoveFolderDialogFinished().
*/
class CrateStateWatch : public DataProviderStateWatch
{
    Q_OBJECT

public:
    explicit CrateStateWatch(QObject* parent = nullptr);
    ~CrateStateWatch() override;

signals:
    /** Whether the songs of a removed sub-crate stay in its parent crates: emitted from a worker thread. */
    void removeFolderDialogCalled();
};
