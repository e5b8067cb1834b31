#pragma once
// The route table: every path the host answers, behind the Host guard, and the API envelope (the
// token check, the method rule, the JSON reply) around each operation.

#include <functional>
#include <string>

#include "server.h"

// What the table needs of the running process, handed in by the start sequence.
struct Gate {
    std::string token;           // what X-Token must carry
    std::string addr;            // what Host must say: "127.0.0.1:" + the port served
    std::function<void()> seen;  // a sign of life, for every request that passes the Host guard
    std::function<void()> quit;  // ends the process
};

// The Host guard wrapped around the route table, in the table's order.
Handler routes(Gate gate);
// What watches a body while it arrives: a save's, checked and written meanwhile.
Watcher watchers(const Gate& gate);
