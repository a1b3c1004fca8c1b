// The engine thread of a server object and the caller's side of the hand-off
// (the server object's Run and unload call it):
// Run gives the client's reply to the engine thread and waits until the engine
// thread hands back its next stop; OLE requests and internal requests (the
// engine's own windows) that arrive meanwhile are served on the caller's
// thread by the server object (com::ServeOleStop, com::ServeInternalRequest),
// the only one allowed to touch automation objects and windows.
#pragma once

#include <string>

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

// The hand-off part of Run: creates the engine thread when there is none
// (the first call, or after a pass raised and ended the thread), passes the
// reply, serves the internal stops and returns the exchange text as the
// engine left it: a stop while the pass is still active, else the pass's end
// text.
std::string ExchangeWithEngine(tKqinstance& kq, const std::string& reply);

// What Run reports for an exchange: the stop while the pass is active; after
// it ended a text beginning "ERROR" (any letter case) as it is; else "END"
// when `bareEnd` (old clients), "END,1" after a normal end, otherwise
// "END,0," followed by the exchange text.
std::string RunResultText(const tKqinstance& kq, const std::string& exchanged, bool bareEnd);

// ExchangeWithEngine, reported with the long END forms.
std::string RunEngineStep(tKqinstance& kq, const std::string& reply);

// The engine thread's body: a pass of the application per Run until the stop
// is requested. An exception that escapes a pass ends the thread after the
// pass, its message left as the exchange text; the next Run starts a new one.
void RunEngineThread(tKqinstance& kq);

// Unload's part: wakes the engine thread wherever it waits and lets it end
// (a pass in progress unwinds), then joins it. No thread is ever killed.
void StopEngineThread(tKqinstance& kq);

}  // namespace kq::kb
