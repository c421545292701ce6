// libFuzzer harness: a peer's messages on the state channel.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/StateChannelTarget.h"

namespace {

/** A change message of the kind each value type folds, with zero bytes. */
int changeCodeFor(int code)
{
    // Types that share a family share a code, as 1, 2 and 3 do with 1013. Type 7 has no case of
    // its own and gets 1038 from the default.
    switch (code) {
    case 0:
    case 10: return 1001;
    case 1:
    case 2:
    case 3: return 1013;
    case 4: return 1035;
    case 5: return 1033;
    case 6: return 1019;
    case 8: return 1102;
    case 9: return 1012;
    case 11: return 1030;
    case 12: return 1028;
    default: return 1038;
    }
}

void seeds(const QString& folder)
{
    using Message = std::pair<StateChannel::MessageType, std::pair<QByteArray, State>>;
    // Each value type gets a seed file of its own, so type4 holds four messages on one path, the
    // change among them with code 1035.
    for (int code = 0; code < fuzztargets::kValueTypeCount; ++code) {
        const QByteArray path = fuzztargets::channelPathFor(code);
        const QByteArray zeros(12, '\0');
        // The path is the same in all four messages. Request carries an empty state, while Replace
        // and Info carry the type's initial one.
        const QList<Message> messages {
            {StateChannel::Replace, {path, fuzztargets::initialStateFor(code)}},
            {StateChannel::Modify, {path, State(changeCodeFor(code), zeros.size(), zeros.constData())}},
            {StateChannel::Request, {path, State()}},
            {StateChannel::Info, {path, fuzztargets::initialStateFor(code)}},
        };
        fuzzharness::writeSeed(folder, QStringLiteral("type%1").arg(code), fuzztargets::channelFrames(messages));
    }
}

void run(const QByteArray& bytes)
{
    fuzztargets::runStateChannel(bytes);
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
