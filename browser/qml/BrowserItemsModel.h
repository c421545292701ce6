#pragma once
#include <QAbstractListModel>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

class QFileSystemModel;

/**
    The audio files of one folder as a flat list for QML, read through Qt's file system model: files only,
    of the audio name patterns, without sub-folders and without the names that match no pattern. A skin
    names the folder through the path property; nothing is listed before. The file system model reads the
    folder in the background, so rows arrive after setPath returns; every change of the folder's rows
    resets this model, so views re-read them. Roles are the item-model defaults ("display" is the file
    name). GUI thread only; needs a QApplication for the file system model's icons.
*/
class BrowserItemsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)

public:
    BrowserItemsModel();

    /** The patterns of the files listed, in this order. */
    static QStringList audioNameFilters();

    QString path() const { return m_path; }
    /** Lists the audio files of a folder; a path that is no folder lists nothing, with a warning. */
    void setPath(const QString& path);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QVariant data(const QModelIndex& index, int role) const override;

public slots:
    /** A role's value of a row by the role's name: "index" gives the row, "index2" twice the row; an
        invalid value for a name no role has. */
    QVariant dataByRoleName(int rowIndex, QString roleName) const;
    void onRowsInserted(const QModelIndex& parent, int start, int end);

signals:
    void pathChanged();

private:
    void onFolderRowsChanged(const QModelIndex& parent);

    QFileSystemModel* m_files;
    QPersistentModelIndex m_root;
    QString m_path;
    /** A folder was listed: when its index goes, the views must hear that its rows went with it. */
    bool m_listing = false;
    bool m_resetting = false;
};
