// OpenStreams: the count of request streams begun and not yet closed on all
// connections of one server, bounded by ServerOptions::
// max_open_streams_per_server. The same kind of shared bound as the memory
// budgets, counting streams instead of bytes: a connection takes one when
// a stream begins and gives it back when the stream closes (or the
// connection goes). Owned by the server; connections hold a reference.
// Loop thread only.
#ifndef HWINFO_RPC_OPEN_STREAMS_H_
#define HWINFO_RPC_OPEN_STREAMS_H_

#include "rpc/request_memory.h"

namespace rpc {

using OpenStreams = MemoryBudget;

}  // namespace rpc

#endif  // HWINFO_RPC_OPEN_STREAMS_H_
