/*
 * Registers a new client with its host; a null host registers nothing.
 */
#include "devices/host/zemClient.h"

#include "devices/host/zemHost.h"

zemClient::zemClient(zemHost* host)
    : _host(host)
{
    if (host)
        host->setClient(this);
}

zemClient::~zemClient() = default;
