#pragma once
#include "foundation/state/MessageHandler.h"
#include "foundation/state/State.h"
#include "foundation/base/refcounted.h"

#include <QByteArray>
#include <QList>

/**
    The byte sink of a state channel: receives one whole frame per write call.
    The channel neither owns nor counts it.
*/
class PipeWriterInterface
{
public:
    virtual ~PipeWriterInterface() = default;
    /** Takes one whole frame of length bytes. */
    virtual void write(const char* data, int length) = 0;
};

/**
    Base of every state map: its connection to a peer holding the same
    property tree.

    Outgoing messages are framed for the pipe writer; without a writer a
    replace loops straight back to this channel's own stateReplace and every
    other message goes nowhere, which is how a map without a peer still
    applies replaces that only a remote filter would have decided.
*/
class StateChannel : public zem::refcounted
{
public:
    /** The kinds of property message, also the frame's message type. */
    enum MessageType
    {
        Replace = 1,
        Modify = 2,
        Request = 3,
        Info = 4
    };

    /** writer may be null: the channel then stays inside the process. */
    explicit StateChannel(PipeWriterInterface* writer);
    ~StateChannel() override;

    /** Receiver: a replace from the other side. */
    virtual bool stateReplace(const char* path, const State& state) = 0;
    /** Receiver: a modify from the other side. */
    virtual bool stateModify(const char* path, const State& change) = 0;
    /** Receiver: the other side asks for a value; out receives it. */
    virtual void stateRequest(const char* path, State& out) = 0;
    /** Receiver: the other side announces a value. */
    virtual void stateInfo(const char* path, const State& state) = 0;

    /** Replaces the pipe writer (null allowed). */
    void setPipeWriter(PipeWriterInterface* writer);
    /** Replaces the list of incoming streams; the handlers are not owned. */
    void setMessageHandlers(const QList<MessageHandler*>& handlers);

    /** Sends one message: a frame to the writer, or the loopback without one. */
    void send(MessageType type, const char* path, const State& state);
    /** Sends a replace (message type 1). */
    void sendStateReplace(const char* path, const State& state);
    /** Sends a modify (message type 2). */
    void sendStateModify(const char* path, const State& change);
    /** Sends an info (message type 4). */
    void sendStateInfo(const char* path, const State& state);
    /** Asks the other side for path's value (an empty State travels along). */
    void sendStateRequest(const char* path);

    /** Collects and parses the waiting messages of every handler, in list
        order; returns how many messages were taken. */
    int process();
    /** Parses up to maxCount (-1: all) waiting messages of handler and calls
        the receivers; returns how many messages were taken, good or bad. */
    int processMessageHandler(MessageHandler* handler, int maxCount);

    /** Frees the calling thread's frame buffer; its next frame starts a new one. */
    static void invalidateThreadStorageBuffer();

private:
    PipeWriterInterface* m_pipeWriter = nullptr;
    QList<MessageHandler*> m_handlers;
};
