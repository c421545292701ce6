#pragma once
#include "library/providers/FSDataProvider.h"

/** The "/Desktop/" root: the user's desktop folder and everything below it, read from disk. */
class DesktopDataProvider : public FSDataProvider
{
    Q_OBJECT

public:
    DesktopDataProvider(const QStringList& nameFilters, QSharedPointer<FSStateWatch> watch,
                        DatabaseController& database, QObject* parent = nullptr);
    ~DesktopDataProvider() override;

    QString type() override;
    /** The bare root "/Desktop/" enters the desktop folder; a folder without path is refused. */
    bool cd(FolderPtr folder) override;
    /** The desktop folder, "/Desktop/" followed by its absolute path. */
    FolderPtr rootFolder() override;

protected:
    FSDataProvider* _create() const override;

private:
    QSharedPointer<FSStateWatch> m_desktopWatch;
};
