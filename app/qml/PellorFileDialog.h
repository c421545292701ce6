#pragma once
// An open-file dialog that reports the chosen file by signal.
#include <QObject>
#include <QString>

/**
    Asks the user for one existing file without blocking. Set the members, call openFile();
    finished() carries the chosen path, and a cancelled dialog says nothing. Each call makes
    a new dialog, deleted once it closes; this object stays with whoever created it.
    GUI thread only.
*/
class PellorFileDialog : public QObject
{
    Q_OBJECT

public:
    explicit PellorFileDialog(QObject* parent = nullptr);
    ~PellorFileDialog() override;

    /** Shows the dialog, application-modal, over the active window. */
    void openFile();

    /** The folder the dialog starts in. */
    QString directory;
    /** A file-name filter such as "Playlist (*.m3u)". */
    QString filter;
    /** The window title; empty gives "Open File". */
    QString caption;

signals:
    void finished(QString fileSelected);
};
