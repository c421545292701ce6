#pragma once
// Runs an iTunes library reader to its end as the watch does (its own thread), and the
// property tree it counts its work in.
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/itunes/iTunesLibraryReader.h"

#include <future>
#include <limits>
#include <memory>

namespace librarytest {

/** While in scope, the system grants every thread priority, so that a reader's start
    writes nothing to the log on machines without real-time rights. */
class GrantedPriorities
{
public:
    GrantedPriorities() { m_previous = PellorThread::setSchedulingCall(&grant); }
    ~GrantedPriorities() { PellorThread::setSchedulingCall(m_previous); }
    GrantedPriorities(const GrantedPriorities&) = delete;
    GrantedPriorities& operator=(const GrantedPriorities&) = delete;

private:
    static int grant(pthread_t, int, const sched_param*) { return 0; }
    PellorThread::SchedulingCall m_previous;
};

/** A property tree with the two properties the iTunes side uses. */
struct ITunesProperties
{
    ITunesProperties()
    {
        map->registerProperty(
            "/Engine/Browser/Busy",
            IntegerTranslator::createInitialState(0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
            true);
        map->registerProperty("/Engine/Locations/ITunesPath", StringTranslator::createInitialState("", false), true);
    }
    zem::refptr<Property> busy() { return map->getProperty("/Engine/Browser/Busy"); }
    int busyCount() { return static_cast<IntegerTranslator*>(busy()->translator())->value(); }
    /** Sets the iTunes folder from the calling thread. */
    void setITunesPath(const QString& folder)
    {
        static_cast<StringTranslator*>(map->getProperty("/Engine/Locations/ITunesPath")->translator())
            ->setString(folder);
    }

    zem::refptr<StateMap> map {new StateMap(new TranslatorFactory, nullptr, true)};
};

/** Starts the reader's thread, waits for its finish signal and joins the thread; false
    when no finish came within a minute (the thread is then left running). */
inline bool readToTheEnd(iTunesLibraryReader& reader)
{
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    const QMetaObject::Connection connection = QObject::connect(&reader, &iTunesLibraryReader::finishedReadingLibrary,
                                                                [finished]() { finished->set_value(); });
    reader.startThread(-2);
    const bool ended = done.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    QObject::disconnect(connection);
    if (ended)
        reader.stopThread(-1); // the read is over: this only joins the thread
    return ended;
}

} // namespace librarytest
