/*
 * Asks the user for one missing file and passes the pick on together with the song's old place.
 * The constructor fills in and connects the dialog, start() opens it, and its finished signal
 * leads to dialogFinished(), which reports the file and ends both objects.
 */
#include "library/missing/SongManualSearch.h"

#include "app/qml/PellorFileDialog.h"
#include "library/missing/MissingFileBoxes.h"
#include "library/missing/MissingSearchLog.h"

#include <QWidget>

SongManualSearch::SongManualSearch(SongPtr song, const QStringList& nameFilters, QWidget* parent)
    : QObject(parent)
    , m_song(song)
    , m_dialog(new PellorFileDialog(parent))
{
    // Filters "*.mp3" and "*.wav" give "Media (*.mp3 *.wav)".
    m_dialog->filter = MissingFileBoxes::text("Media (%1)").arg(nameFilters.join(QLatin1Char(' ')));
    m_dialog->caption = MissingFileBoxes::text("Open Media File");
    m_dialog->directory = m_song ? m_song->path() : QString();
    missingSearchLog(QStringLiteral("Search missing file manually: ") + m_dialog->directory
                     + QStringLiteral(". Create open file dialog"));
    connect(m_dialog, &PellorFileDialog::finished, this, &SongManualSearch::dialogFinished);
}

SongManualSearch::~SongManualSearch() = default;

void SongManualSearch::start()
{
    m_dialog->openFile();
}

void SongManualSearch::dialogFinished(QString fileSelected)
{
    missingSearchLog(QStringLiteral("Open file dialog result: ") + fileSelected);
    if (m_song)
        emit fileFound(m_song->provider(), m_song->path(), fileSelected);
    // The dialog goes with the search: one per missing song.
    m_dialog->deleteLater();
    // Deferred, because this slot may still be running inside a signal of the dialog.
    deleteLater();
}
