#pragma once
// Fuzz target: the bytes a peer sends over the state channel, cut into frames
// by a message handler and handed to the application's map, which applies them
// to properties of every translator type.
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/state/MessageHandler.h"
#include "foundation/state/MessageHandlerRegularProtocol.h"
#include "foundation/state/StateChannel.h"
#include "foundation/state/StateMap.h"
#include "tests/fuzz/targets/TranslatorExercise.h"
#include "tests/fuzz/targets/TranslatorStates.h"

#include <QByteArray>
#include <QList>

namespace fuzztargets {

/** Keeps the frames a map sends. */
class FrameRecorder : public PipeWriterInterface
{
public:
    void write(const char* data, int length) override { frames.append(QByteArray(data, length)); }
    QByteArray frames;
};

/** The path of the property of type code in the channel target's map. */
inline QByteArray channelPathFor(int code)
{
    return "/Fuzz/T" + QByteArray::number(code);
}

/**
    Feeds bytes as a peer's stream to a map holding one property of every
    translator type ("/Fuzz/T0" to "/Fuzz/T23"), then reads each property back
    through its translator. Returns the number of messages taken.
*/
inline int runStateChannel(const QByteArray& bytes)
{
    FrameRecorder replies;
    zem::refptr<StateMap> map = new PellorStateMap(new PellorTranslatorFactory, &replies);
    for (int code = 0; code < kValueTypeCount; ++code)
        map->registerProperty(channelPathFor(code).toStdString(), initialStateFor(code), true);

    MessageHandler handler;
    handler.setProtocol(new Pellor::MessageHandlerRegularProtocol);
    // The stream arrives in two pieces; a few messages are taken at a time
    // first, as a busy owner drains them, then the rest.
    const int half = bytes.size() / 2;
    handler.write(bytes.constData(), half);
    handler.collectMessages();
    int taken = map->processMessageHandler(&handler, 3);
    handler.write(bytes.constData() + half, bytes.size() - half);
    map->setMessageHandlers({&handler});
    taken += map->process();
    map->setMessageHandlers({});

    for (int code = 0; code < kValueTypeCount; ++code)
        readTranslator(map->getProperty(channelPathFor(code).constData())->translator());
    map->setPipeWriter(nullptr);
    return taken;
}

/** Frames as the sending side of a channel builds them. */
inline QByteArray
channelFrames(const QList<std::pair<StateChannel::MessageType, std::pair<QByteArray, State>>>& messages)
{
    FrameRecorder recorder;
    zem::refptr<StateMap> map = new PellorStateMap(new PellorTranslatorFactory, &recorder);
    recorder.frames.clear();
    for (const auto& message : messages)
        map->send(message.first, message.second.first.constData(), message.second.second);
    map->setPipeWriter(nullptr);
    return recorder.frames;
}

} // namespace fuzztargets
