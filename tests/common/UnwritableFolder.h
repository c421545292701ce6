#pragma once
// A real folder that the test's threads cannot write into, as a user meets a folder of music on
// a read-only share or owned by someone else, also when the tests run as the superuser.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace testsupport {

/**
    Takes the write permissions of an existing folder away (its files stay as they are) and
    gives them back at the end. The superuser passes over permissions: for one, the calling
    thread also gives up, while the helper lives, the capabilities that let it
    (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that it and the threads it starts meanwhile meet
    the folder as any user does. Threads started before keep their rights; threads started
    meanwhile keep the reduced ones. Make it before starting the program's threads.
    refusesWrites() tells whether a file can still be made there (a test skips then).
*/
class UnwritableFolder
{
public:
    explicit UnwritableFolder(const QString& folder)
        : m_folder(QFile::encodeName(folder))
    {
        struct stat info
        {};
        if (::stat(m_folder.constData(), &info) == 0)
            m_mode = info.st_mode & 07777;
        ::chmod(m_folder.constData(), m_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
        if (::geteuid() == 0)
            m_capabilitiesDropped = setOverrides(false);
    }
    ~UnwritableFolder()
    {
        if (m_capabilitiesDropped)
            setOverrides(true);
        ::chmod(m_folder.constData(), m_mode);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    /** Whether making a file in the folder fails for this thread. */
    bool refusesWrites() const
    {
        QByteArray name = m_folder + "/.probe-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(name.constData());
        return false;
    }

private:
    /** Raises or drops the two overriding capabilities in the calling thread's effective set
        (they stay permitted, so they can be raised again). */
    static bool setOverrides(bool on)
    {
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        const std::uint32_t overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        if (on)
            data[0].effective |= overrides & data[0].permitted;
        else
            data[0].effective &= ~overrides;
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    QByteArray m_folder;
    mode_t m_mode = 0755;
    bool m_capabilitiesDropped = false;
};

} // namespace testsupport
