#pragma once
// The user's own search for one missing song file, through an open-file dialog.
#include "library/items/Song.h"

#include <QObject>
#include <QString>
#include <QStringList>

class PellorFileDialog;
class QWidget;

/**
    Opens a file dialog at the missing file's former place and reports the file the user
    picks. Lives on the GUI thread as a child of the given widget, from the user's choice of
    a manual search until the dialog reports a file (then it deletes itself); a dialog closed
    without a choice reports nothing and leaves it to its parent.
*/
class SongManualSearch : public QObject
{
    Q_OBJECT

public:
    /** Prepares the dialog: a "Media (...)" filter of nameFilters, the caption "Open Media
        File", the song's path as start. */
    SongManualSearch(SongPtr song, const QStringList& nameFilters, QWidget* parent);
    ~SongManualSearch() override;

    /** Opens the dialog; returns at once. */
    void start();

    /** The dialog (a child of the same widget). */
    PellorFileDialog* dialog() const { return m_dialog; }

signals:
    /** The user picked a file: the song's provider root, its path and the file's path. */
    void fileFound(QString provider, QString oldFileName, QString newFileName);

public slots:
    void dialogFinished(QString fileSelected);

private:
    SongPtr m_song;
    PellorFileDialog* m_dialog;
};
